import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import * as service from "../service/__mocks__";
import { sessionFor } from "../test/session";
import { SignInScreen, signUpConfirmationText } from "./SignInScreen";

vi.mock("../service");

beforeEach(() => service.resetServiceMock());

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

async function fill(email: string, password: string) {
  const user = userEvent.setup();
  await user.type(screen.getByLabelText("E-posta"), email);
  await user.type(screen.getByLabelText("Parola"), password);
  return user;
}

const modes = {
  login: {
    heading: "Tekrar hoş geldiniz",
    intro: "Albümlerinize ve müşteri seçimlerinize ulaşın.",
    submit: "Giriş yap",
    link: "Henüz hesabınız yok mu? Hesap oluşturun",
    autocomplete: "current-password",
  },
  signup: {
    heading: "Stüdyo hesabınızı oluşturun",
    intro: "İlk albümünüzü birkaç dakika içinde hazırlayın.",
    submit: "Hesap oluştur",
    link: "Zaten hesabınız var mı? Giriş yapın",
    autocomplete: "new-password",
  },
};

describe("SignInScreen", () => {
  it("shows the brand panel and the login form with its field rules", () => {
    render(<SignInScreen />);
    expect(screen.getByText("FOTOĞRAFÇILAR İÇİN AKIŞ")).toBeInTheDocument();
    expect(screen.getByText("Seçimler gelsin.")).toBeInTheDocument();
    expect(screen.getByText("İşiniz hızlansın.")).toBeInTheDocument();
    expect(screen.getByRole("list", { name: "Kavlo çalışma akışı" })).toHaveTextContent(
      "01 Galeriyi hazırla02 Seçimi al03 RAW’ları ayır",
    );
    expect(screen.getByText("Kavlo Studio · macOS Beta")).toBeInTheDocument();
    expect(screen.getByText("STÜDYO HESABI")).toBeInTheDocument();

    const email = screen.getByLabelText("E-posta");
    expect(email).toHaveAttribute("type", "email");
    expect(email).toBeRequired();
    expect(email).toHaveAttribute("autocomplete", "email");
    const password = screen.getByLabelText("Parola");
    expect(password).toHaveAttribute("type", "password");
    expect(password).toBeRequired();
    expect(password).toHaveAttribute("minlength", "6");
    expect(password).toHaveAttribute("placeholder", "En az 6 karakter");
  });

  it("flips modes with the link, keeping the fields and clearing the messages", async () => {
    service.signIn.mockResolvedValue({ data: null, error: "Invalid login credentials" });
    render(<SignInScreen />);
    const user = await fill("ayse@studyo.com", "gizli-parola");
    await user.click(screen.getByRole("button", { name: "Giriş yap" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("E-posta veya parola hatalı.");

    for (const mode of ["signup", "login", "signup"] as const) {
      const previous = mode === "signup" ? modes.login : modes.signup;
      await user.click(screen.getByRole("button", { name: previous.link }));
      const want = modes[mode];
      expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent(want.heading);
      expect(screen.getByText(want.intro)).toBeInTheDocument();
      expect(screen.getByRole("button", { name: want.submit })).toHaveAttribute("type", "submit");
      expect(screen.getByRole("button", { name: want.link })).toHaveAttribute("type", "button");
      expect(screen.getByLabelText("Parola")).toHaveAttribute("autocomplete", want.autocomplete);
      expect(screen.queryByRole("alert")).toBeNull();
      expect(screen.getByLabelText("E-posta")).toHaveValue("ayse@studyo.com");
      expect(screen.getByLabelText("Parola")).toHaveValue("gizli-parola");
    }
  });

  it.each([
    ["login", "signIn", "Invalid login credentials", "E-posta veya parola hatalı."],
    ["login", "signIn", "Email not confirmed", "Önce e-posta adresinizi doğrulayın."],
    ["signup", "signUp", "User already registered", "Bu e-posta adresi zaten kayıtlı."],
    ["signup", "signUp", "Signups not allowed for this instance", "Signups not allowed for this instance"],
  ] as const)("%s: the service error %j is shown translated, fields kept", async (mode, call, message, shown) => {
    service[call].mockResolvedValue({ data: null, error: message });
    render(<SignInScreen />);
    const user = await fill("ayse@studyo.com", " parola ");
    if (mode === "signup") await user.click(screen.getByRole("button", { name: modes.login.link }));
    await user.click(screen.getByRole("button", { name: modes[mode].submit }));

    expect(await screen.findByRole("alert")).toHaveTextContent(shown);
    // The password goes out exactly as typed, spaces included.
    expect(service[call]).toHaveBeenCalledWith("ayse@studyo.com", " parola ");
    expect(screen.getByLabelText("Parola")).toHaveValue(" parola ");
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent(modes[mode].heading);
    expect(screen.getByRole("button", { name: modes[mode].submit })).toBeEnabled();
  });

  it.each(["login", "signup"] as const)("%s: the button is busy until the answer arrives", async (mode) => {
    const answer = deferred<{ data: null; error: string }>();
    service.signIn.mockReturnValue(answer.promise);
    service.signUp.mockReturnValue(answer.promise);
    render(<SignInScreen />);
    const user = await fill("ayse@studyo.com", "parola1");
    if (mode === "signup") await user.click(screen.getByRole("button", { name: modes.login.link }));
    await user.click(screen.getByRole("button", { name: modes[mode].submit }));

    expect(screen.getByRole("button", { name: "Lütfen bekleyin…" })).toBeDisabled();
    answer.resolve({ data: null, error: "boom" });
    expect(await screen.findByRole("button", { name: modes[mode].submit })).toBeEnabled();
    expect(screen.getByRole("alert")).toHaveTextContent("boom");
  });

  it("after a sign-up that waits for e-mail confirmation shows the success text in login mode", async () => {
    render(<SignInScreen />);
    const user = await fill("yeni@studyo.com", "parola1");
    await user.click(screen.getByRole("button", { name: modes.login.link }));
    await user.click(screen.getByRole("button", { name: "Hesap oluştur" }));

    expect(await screen.findByRole("status")).toHaveTextContent(signUpConfirmationText);
    expect(signUpConfirmationText).toBe(
      "Hesap oluşturuldu. Doğrulama e-postasındaki bağlantıyı açın, ardından giriş yapın.",
    );
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent(modes.login.heading);
    expect(screen.getByLabelText("E-posta")).toHaveValue("yeni@studyo.com");
    expect(screen.getByLabelText("Parola")).toHaveValue("parola1");

    // The next submission clears the message before it asks.
    service.signIn.mockResolvedValue({ data: null, error: "Email not confirmed" });
    await user.click(screen.getByRole("button", { name: "Giriş yap" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Önce e-posta adresinizi doğrulayın.");
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("a sign-up that answers with a session leaves the screen to the gate", async () => {
    service.signUp.mockResolvedValue({ data: sessionFor("yeni@studyo.com"), error: null });
    render(<SignInScreen />);
    const user = await fill("yeni@studyo.com", "parola1");
    await user.click(screen.getByRole("button", { name: modes.login.link }));
    await user.click(screen.getByRole("button", { name: "Hesap oluştur" }));

    expect(await screen.findByRole("button", { name: "Hesap oluştur" })).toBeEnabled();
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
