// The built page in a real chromium against the real local studio service: sign-up, e-mail confirmation,
// wrong password, theme across reloads, sign-out; plus the build's own shape and the configuration screen.
// Run: node e2e/browser.test.mjs [--service PATH] [--artifacts DIR]
import assert from "node:assert/strict";
import * as fs from "node:fs";
import * as path from "node:path";
import { after, before, describe, test } from "node:test";
import {
  buildPage,
  frontendRoot,
  launchBrowser,
  listFiles,
  option,
  serveFolder,
  startStudioService,
} from "./harness.mjs";

const serviceBinary = path.resolve(option("service", path.join(frontendRoot, "..", "service", "bin", "kavlo-service")));
const artifacts = path.resolve(option("artifacts", path.join(frontendRoot, "test-artifacts")));
fs.mkdirSync(artifacts, { recursive: true });

const cleanups = [];
let browser;
let open; // confirmation off
let confirming; // confirmation on
let unconfigured;

async function site(service) {
  const folder = await buildPage({
    VITE_SUPABASE_URL: service?.url ?? "",
    VITE_SUPABASE_PUBLISHABLE_KEY: service?.publishableKey ?? "",
    VITE_GOOGLE_CLIENT_ID: "",
    VITE_GOOGLE_CLIENT_SECRET: "",
    VITE_GALLERY_BASE_URL: "",
  });
  cleanups.push(() => fs.rmSync(folder, { recursive: true, force: true }));
  const server = await serveFolder(folder);
  cleanups.push(server.close);
  return { folder, url: server.url, service };
}

before(async () => {
  const [plain, confirm] = await Promise.all([
    startStudioService(serviceBinary),
    startStudioService(serviceBinary, { confirmEmail: true }),
  ]);
  cleanups.push(plain.stop, confirm.stop);
  open = await site(plain);
  confirming = await site(confirm);
  unconfigured = await site(null);
  browser = await launchBrowser();
  cleanups.push(() => browser.close());
});

after(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
});

let counter = 0;
function uniqueEmail(name) {
  counter += 1;
  return `${name}.${process.pid}.${counter}@studyo.com`;
}

/** A fresh browser profile on `target`, failing the test on any request that leaves 127.0.0.1. */
async function newPage(target, { viewport = { width: 1600, height: 1000 }, colorScheme = "light" } = {}) {
  const context = await browser.newContext({ viewport, locale: "tr-TR", colorScheme });
  const page = await context.newPage();
  const outside = [];
  page.on("request", (request) => {
    const url = new URL(request.url());
    if (!["127.0.0.1", ""].includes(url.hostname) && url.protocol !== "data:") outside.push(request.url());
  });
  await page.goto(target.url);
  return { page, context, outside };
}

async function fillForm(page, email, password) {
  await page.getByLabel("E-posta").fill(email);
  await page.getByLabel("Parola").fill(password);
}

async function signUp(page, email, password) {
  await page.getByRole("button", { name: "Henüz hesabınız yok mu? Hesap oluşturun" }).click();
  await fillForm(page, email, password);
  await page.getByRole("button", { name: "Hesap oluştur" }).click();
}

const frameNav = (page) => page.getByRole("navigation", { name: "Ana menü" });
const frameRoot = (page) => page.locator(".studio");

describe("build output", () => {
  test("is index.html, one hashed script and one hashed style sheet, in Turkish, titled Kavlo Studio", () => {
    const files = listFiles(open.folder);
    assert.equal(files.length, 3, files.join(", "));
    assert.ok(files.includes("index.html"), files.join(", "));
    assert.equal(files.filter((file) => /^assets\/index-[A-Za-z0-9_-]{8}\.css$/.test(file)).length, 1, files.join(", "));
    assert.equal(files.filter((file) => /^assets\/index-[A-Za-z0-9_-]{8}\.js$/.test(file)).length, 1, files.join(", "));
    const html = fs.readFileSync(path.join(open.folder, "index.html"), "utf8");
    assert.match(html, /<html lang="tr">/);
    assert.match(html, /<title>Kavlo Studio<\/title>/);
    assert.doesNotMatch(html, /https?:\/\//);
  });
});

describe("configuration screen", () => {
  test("a build without the service settings names them and never offers sign-in", async () => {
    const { page, context, outside } = await newPage(unconfigured);
    await page.getByRole("heading", { name: "Supabase bağlantısı gerekli" }).waitFor();
    assert.equal(
      await page.locator(".gate-screen__text").textContent(),
      "VITE_SUPABASE_URL ve VITE_SUPABASE_PUBLISHABLE_KEY değerlerini yapılandırın.",
    );
    assert.equal(await page.getByLabel("E-posta").count(), 0);
    assert.equal(await page.title(), "Kavlo Studio");
    await page.screenshot({ path: path.join(artifacts, "configuration-1600.png") });
    assert.deepEqual(outside, []);
    await context.close();
  });
});

describe("sign-in against the studio service", () => {
  test("sign-up without confirmation lands in the frame; theme survives a reload; sign-out and back in", async () => {
    const email = uniqueEmail("ayse");
    const { page, context, outside } = await newPage(open);
    await page.getByRole("heading", { name: "Tekrar hoş geldiniz" }).waitFor();
    await page.screenshot({ path: path.join(artifacts, "signin-1600.png") });
    await page.setViewportSize({ width: 980, height: 700 });
    await page.screenshot({ path: path.join(artifacts, "signin-980.png") });
    await page.setViewportSize({ width: 1600, height: 1000 });

    await signUp(page, email, "parola123");
    await frameNav(page).waitFor();
    assert.equal(await frameRoot(page).getAttribute("data-theme"), "light");
    assert.equal(await page.locator(".account__badge").textContent(), "AY");
    assert.equal(await page.locator(".account__name").textContent(), email.split("@")[0]);
    // The shared album load ran against the real tables and found nothing wrong.
    await page.getByText("0 albüm", { exact: true }).waitFor();
    assert.equal(await page.getByRole("alert").count(), 0);
    await page.screenshot({ path: path.join(artifacts, "frame-light-1600.png") });

    await page.getByRole("button", { name: "Koyu moda geç" }).click();
    assert.equal(await frameRoot(page).getAttribute("data-theme"), "dark");
    await page.screenshot({ path: path.join(artifacts, "frame-dark-1600.png") });
    await page.setViewportSize({ width: 980, height: 700 });
    await frameNav(page).getByRole("button", { name: /RAW ayırma/ }).click();
    await page.screenshot({ path: path.join(artifacts, "frame-dark-980.png") });

    await page.reload();
    await frameNav(page).waitFor();
    assert.equal(await frameRoot(page).getAttribute("data-theme"), "dark");
    assert.equal(await page.evaluate(() => localStorage.getItem("kavlo:studio-theme")), "dark");
    await page.getByRole("button", { name: "Açık moda geç" }).click();
    await page.screenshot({ path: path.join(artifacts, "frame-light-980.png") });
    await page.getByRole("button", { name: "Koyu moda geç" }).click();

    await page.getByRole("button", { name: "Çıkış yap" }).click();
    await page.getByRole("heading", { name: "Tekrar hoş geldiniz" }).waitFor();
    await page.reload();
    await page.getByRole("heading", { name: "Tekrar hoş geldiniz" }).waitFor();

    await fillForm(page, email, "yanlis-parola");
    await page.getByRole("button", { name: "Giriş yap" }).click();
    assert.equal(await page.getByRole("alert").textContent(), "E-posta veya parola hatalı.");
    assert.equal(await page.getByLabel("Parola").inputValue(), "yanlis-parola");
    await page.screenshot({ path: path.join(artifacts, "signin-error-980.png") });

    await page.getByLabel("Parola").fill("parola123");
    await page.getByRole("button", { name: "Giriş yap" }).click();
    await frameNav(page).waitFor();
    // The stored choice decides from the first sign-in on.
    assert.equal(await frameRoot(page).getAttribute("data-theme"), "dark");
    assert.equal(await page.getByRole("heading", { level: 1 }).textContent(), "Albümler");
    assert.deepEqual(outside, []);
    await context.close();
  });

  test("with no stored theme the system's dark preference decides; a second sign-up is refused", async () => {
    const email = uniqueEmail("kayitli");
    const first = await newPage(open, { colorScheme: "dark" });
    await signUp(first.page, email, "parola123");
    await frameNav(first.page).waitFor();
    assert.equal(await frameRoot(first.page).getAttribute("data-theme"), "dark");
    assert.equal(await first.page.evaluate(() => localStorage.getItem("kavlo:studio-theme")), "dark");
    await first.context.close();

    const { page, context } = await newPage(open);
    await signUp(page, email, "parola123");
    assert.equal(await page.getByRole("alert").textContent(), "Bu e-posta adresi zaten kayıtlı.");
    await context.close();
  });

  test("a password shorter than 6 characters is held back by the form", async () => {
    const { page, context } = await newPage(open);
    let authCalls = 0;
    page.on("request", (request) => {
      if (request.url().includes("/auth/v1/token") || request.url().includes("/auth/v1/signup")) authCalls += 1;
    });
    await fillForm(page, uniqueEmail("kisa"), "12345");
    await page.getByRole("button", { name: "Giriş yap" }).click();
    assert.equal(await page.getByLabel("Parola").evaluate((input) => input.validity.tooShort), true);
    assert.equal(await page.locator("form").evaluate((form) => form.checkValidity()), false);
    assert.equal(await page.getByRole("button", { name: "Giriş yap" }).isEnabled(), true);
    assert.equal(authCalls, 0);
    await context.close();
  });

  test("sign-up with e-mail confirmation shows the success text and keeps the fields", async () => {
    const email = uniqueEmail("onay");
    const { page, context } = await newPage(confirming);
    await signUp(page, email, "parola123");
    await page
      .getByText("Hesap oluşturuldu. Doğrulama e-postasındaki bağlantıyı açın, ardından giriş yapın.")
      .waitFor();
    assert.equal(await page.getByRole("heading", { level: 1 }).textContent(), "Tekrar hoş geldiniz");
    assert.equal(await page.getByLabel("E-posta").inputValue(), email);
    assert.equal(await page.getByLabel("Parola").inputValue(), "parola123");
    await page.screenshot({ path: path.join(artifacts, "signin-confirmation-1600.png") });

    await page.getByRole("button", { name: "Giriş yap" }).click();
    assert.equal(await page.getByRole("alert").textContent(), "Önce e-posta adresinizi doğrulayın.");
    assert.equal(await frameNav(page).count(), 0);
    await context.close();
  });
});
