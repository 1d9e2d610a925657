import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import type { RawPhoto } from "./model";
import { SelectionPreview } from "./SelectionPreview";

vi.mock("../config", () => ({ settings: { serviceUrl: "https://studio.example/", publishableKey: "k" } }));

function photos(count: number): RawPhoto[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `p${i + 1}`,
    filename: `IMG_${1000 + i}.JPG`,
    baseFilename: `IMG_${1000 + i}`,
    previewPath: i % 2 === 0 ? `hash ab/previews/IMG ${1000 + i}.jpg` : null,
  }));
}

function Preview({ list }: { list: RawPhoto[] }) {
  const [expanded, setExpanded] = useState(false);
  return <SelectionPreview photos={list} description="RAW taramasına aktarılacak" expanded={expanded}
    onToggle={() => setExpanded(!expanded)} />;
}

const tiles = () => [...document.querySelectorAll(".preview-tile")];
const toggle = () => screen.queryByRole("button");

describe("SelectionPreview", () => {
  it.each([
    [1, 1, null],
    [6, 6, null],
    [7, 6, "Tümünü gör (7)↓"],
    [14, 6, "Tümünü gör (14)↓"],
  ])("%i photos show %i tiles, toggle %j", (count, shown, toggleText) => {
    render(<Preview list={photos(count)} />);
    expect(screen.getByRole("region", { name: "Müşterinin seçtiği fotoğraflar" })).toHaveTextContent(
      `Seçilen fotoğraflar${count} kare · RAW taramasına aktarılacak`,
    );
    expect(tiles()).toHaveLength(shown);
    expect(toggle()?.textContent ?? null).toBe(toggleText);
  });

  it("expands to every tile and collapses again", async () => {
    render(<Preview list={photos(8)} />);
    const user = userEvent.setup();
    await user.click(toggle()!);
    expect(tiles()).toHaveLength(8);
    expect(toggle()).toHaveTextContent("Daha az göster↑");
    await user.click(toggle()!);
    expect(tiles()).toHaveLength(6);
  });

  it("tiles: lazy preview from the public URL, else the two-digit position; a failed image falls back", () => {
    render(<Preview list={photos(3)} />);
    const [first, second, third] = tiles();
    expect(first).toHaveAttribute("title", "IMG_1000.JPG");
    const image = first!.querySelector("img")!;
    expect(image).toHaveAttribute("alt", "IMG_1000.JPG");
    expect(image).toHaveAttribute("loading", "lazy");
    expect(image).toHaveAttribute(
      "src",
      "https://studio.example/storage/v1/object/public/gallery-cache/hash%20ab/previews/IMG%201000.jpg",
    );
    expect(second!.textContent).toBe("02IMG_1001");
    expect(second!.querySelector("img")).toBeNull();

    fireEvent.error(third!.querySelector("img")!);
    expect(third!.querySelector("img")).toBeNull();
    expect(third!.textContent).toBe("03IMG_1002");
    expect(first!.querySelector("img")).not.toBeNull();
  });
});
