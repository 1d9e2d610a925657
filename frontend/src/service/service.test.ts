import { publicObjectUrl } from "./index";

describe("publicObjectUrl", () => {
  it.each([
    ["https://x.example.co", "abc/previews/p1.jpg", "https://x.example.co/storage/v1/object/public/gallery-cache/abc/previews/p1.jpg"],
    ["https://x.example.co/", "abc/previews/p1.jpg", "https://x.example.co/storage/v1/object/public/gallery-cache/abc/previews/p1.jpg"],
    ["http://127.0.0.1:54329", "a b/ç#?/x%.jpg", "http://127.0.0.1:54329/storage/v1/object/public/gallery-cache/a%20b/%C3%A7%23%3F/x%25.jpg"],
    ["https://x.example.co//", "p", "https://x.example.co//storage/v1/object/public/gallery-cache/p"],
  ])("%s + %j", (serviceUrl, path, url) => {
    expect(publicObjectUrl(path, serviceUrl)).toBe(url);
  });
});
