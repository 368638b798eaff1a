// A glyph of the icon font, by its name, at a size in pixels; without a colour it takes the
// surrounding text colour.
export function Icon({
  name,
  size = 18,
  colour,
  className = '',
}: {
  name: string;
  size?: number;
  colour?: string;
  className?: string;
}) {
  return (
    <span
      aria-hidden="true"
      className={`material-icons select-none ${className}`.trim()}
      style={{ fontSize: size, color: colour }}
    >
      {name}
    </span>
  );
}
