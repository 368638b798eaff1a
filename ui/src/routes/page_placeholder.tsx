// Until a page is built it shows its name inside the layout.
export function PagePlaceholder({ name }: { name: string }) {
  return (
    <section className="page flex flex-1 items-center justify-center" data-page={name}>
      <h2 className="text-lg font-semibold text-slate-600">{name}</h2>
    </section>
  );
}
