/** The product's initial on a dark rounded badge. */
export function ProductMark({ size = "regular" }: { size?: "regular" | "large" }) {
  return (
    <span className={`product-mark product-mark--${size}`} aria-hidden="true">
      K
    </span>
  );
}

/** The two-letter monogram used where a smaller square mark is wanted. */
export const productMonogram = "KS";
