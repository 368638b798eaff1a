// Reply text with the small markdown subset; everything else shows as typed. A link or image
// whose url is not allowed shows its label as plain text. Each line takes the direction of its
// own first letter (an Arabic line right to left, the English one under it left to right: the
// plaintext bidi rule, which keeps the text as typed for copying), and code is left to right.
import { scroll_box } from '@/components/scroll_box';
import { parse_inline_segments } from '../logic/markdown';
import { safe_image_url, safe_link_url } from '../logic/safe_url';

export function MarkdownText({ text }: { text: string }) {
  return (
    <span className="markdown-text block select-text whitespace-pre-wrap break-words [unicode-bidi:plaintext]">
      {parse_inline_segments(text).map((segment, i) => {
        switch (segment.kind) {
          case 'text':
            return <span key={i}>{segment.text}</span>;
          case 'bold':
            return <strong key={i}>{segment.text}</strong>;
          case 'code':
            return (
              <pre
                key={i}
                dir="ltr"
                {...scroll_box('Code')}
                className="my-2 overflow-x-auto text-left rounded-lg border border-slate-700 bg-slate-900 p-3 font-mono text-[11px] text-slate-100 shadow-inner"
              >
                <code>{segment.text}</code>
              </pre>
            );
          case 'link': {
            const url = safe_link_url(segment.url);
            if (url === null) return <span key={i}>{segment.label}</span>;
            return (
              <a
                key={i}
                href={url}
                target="_blank"
                rel="noopener noreferrer"
                className="break-words font-medium text-blue-600 underline hover:text-blue-800"
              >
                {segment.label}
              </a>
            );
          }
          case 'image': {
            const url = safe_image_url(segment.url);
            if (url === null) return <span key={i}>{segment.label}</span>;
            return (
              <img
                key={i}
                src={url}
                alt={segment.label}
                referrerPolicy="no-referrer"
                className="mx-auto my-2 block h-auto max-w-full rounded-lg border border-slate-200 shadow-sm"
              />
            );
          }
        }
      })}
    </span>
  );
}
