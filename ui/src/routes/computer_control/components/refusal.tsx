// Why the program refused what the user just did, shown beside the control it came from.
export function Refusal({ of, text }: { of: string; text: string | null }) {
  if (!text) return null;
  return (
    <span role="alert" className="block text-xs font-semibold text-red-600" data-refusal={of}>
      {text}
    </span>
  );
}
