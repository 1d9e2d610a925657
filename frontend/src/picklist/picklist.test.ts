import { matchPickList, normalizeId, parseIdList, type PickPhoto } from "./index";

function photo(baseFilename: string, filename = `${baseFilename}.jpg`): PickPhoto {
  return { id: `id-${filename}`, filename, baseFilename, previewPath: null };
}

describe("normalizeId", () => {
  it.each([
    ["IMG_0847.JPG", "IMG0847"],
    ["DSC-1234.cr3", "DSC1234"],
    ["  img_0847.jpeg  ", "IMG0847"],
    ["ab.12", "AB12"],
    ["1.5", "15"],
    ["a.b.CR2", "AB"],
    ["IMG_0847.jpg.jpg", "IMG0847JPG"],
    ["photo.tiff", "PHOTOTIFF"],
    ["x3f.X3F", "X3F"],
    ["Çekim_ğ01", "ekim01".toUpperCase()],
    ["foto.", "FOTO"],
    ["", ""],
  ])("%j gives %j", (text, key) => {
    expect(normalizeId(text)).toBe(key);
  });

  it("removes every known extension, whatever its case", () => {
    const extensions = "jpg jpeg png webp heic heif arw cr2 cr3 crw dng nef orf raf raw rw2 rwl sr2 srf x3f";
    for (const extension of extensions.split(" ")) {
      expect(normalizeId(`A_1.${extension}`)).toBe("A1");
      expect(normalizeId(`A_1.${extension.toUpperCase()}`)).toBe("A1");
    }
  });
});

describe("parseIdList", () => {
  it.each([
    ["IMG_0847.JPG", ["IMG0847"]],
    ["DSC-1234.cr3", ["DSC1234"]],
    ["847, 094", ["847", "094"]],
    ["ab.12", ["AB12"]],
    ["1.5", []],
    ["12 ABC", []],
    ["IMG_0847.JPG, img-0847", ["IMG0847"]],
    ["", []],
    ["  \n\t ", []],
    ["0847\n0848;0849 / 0847", ["0847", "0848", "0849"]],
    ["Seçtiklerim: 101, 102 ve DSC_0103.NEF!", ["101", "102", "DSC0103"]],
    ["a.b.c1", []],
    ["IMG_12.jpg.12", ["IMG12"]],
    ["DSC_0001.CR3.DSC_0002", ["DSC0001", "DSC0002"]],
  ])("%j gives %j", (text, ids) => {
    expect(parseIdList(text)).toEqual(ids);
  });
});

describe("matchPickList", () => {
  const img0847 = photo("IMG_0847");
  const img1847 = photo("IMG_1847");
  const ximg0847 = photo("XIMG_0847");
  const imgDash0847 = photo("IMG-0847");
  const noBase = photo("", "DSC_0001.JPG");

  it("reports an identifier that ends several keys as ambiguous, candidates in album order", () => {
    expect(matchPickList("847", [img1847, img0847])).toEqual({
      inputs: ["847"],
      matches: [],
      missing: [],
      ambiguous: [{ input: "847", candidates: [img1847, img0847] }],
    });
  });

  it.each([
    ["an exact key wins over a suffix", "IMG_0847", [img0847, ximg0847], [["IMG0847", img0847]], [], []],
    ["a photo named twice is matched once", "847 0847", [img0847], [["847", img0847]], [], []],
    ["an unknown identifier is missing", "IMG_9999", [img0847, img1847], [], ["IMG9999"], []],
    ["short and digit-free tokens are ignored", "12 ABC", [img0847], [], [], []],
    ["the file name stands in for an empty base name", "dsc_0001", [noBase], [["DSC0001", noBase]], [], []],
    ["suffix match of one key", "0847", [img0847, img1847], [["0847", img0847]], [], []],
  ] as const)("%s", (_name, text, photos, matches, missing, ambiguous) => {
    const result = matchPickList(text, photos);
    expect(result.matches).toEqual(matches.map(([input, candidate]) => ({ input, candidate })));
    expect(result.missing).toEqual(missing);
    expect(result.ambiguous).toEqual(ambiguous);
  });

  it("never guesses between photos whose names give the same key", () => {
    expect(matchPickList("IMG0847", [img0847, imgDash0847]).ambiguous).toEqual([
      { input: "IMG0847", candidates: [img0847, imgDash0847] },
    ]);
  });

  it("gives four empty lists for empty text", () => {
    expect(matchPickList("", [img0847])).toEqual({ inputs: [], matches: [], missing: [], ambiguous: [] });
  });

  it("keeps each list in the order the identifiers first appear", () => {
    const photos = [photo("A_101"), photo("A_102"), photo("B_102"), photo("A_103")];
    const result = matchPickList("103 999 102 101 998 103", photos);
    expect(result.inputs).toEqual(["103", "999", "102", "101", "998"]);
    expect(result.matches.map((m) => [m.input, m.candidate.baseFilename])).toEqual([
      ["103", "A_103"],
      ["101", "A_101"],
    ]);
    expect(result.missing).toEqual(["999", "998"]);
    expect(result.ambiguous.map((a) => [a.input, a.candidates.map((c) => c.baseFilename)])).toEqual([
      ["102", ["A_102", "B_102"]],
    ]);
  });
});
