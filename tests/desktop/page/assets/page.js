// The desktop tests' stand-in page: shows whether the shell's bridge is present.
document.getElementById("shell").textContent = window.__KAVLO_SHELL__?.isDesktopShell
  ? "Masaüstü kabuğunda çalışıyor"
  : "Masaüstü kabuğu yok";
