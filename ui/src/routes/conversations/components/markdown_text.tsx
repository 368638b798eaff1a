// Reply text with the small markdown subset; everything else shows as typed. A link or image
// whose url is not allowed shows its label as plain text. Each line takes the direction of its
// own first letters (an Arabic line right to left, the English one under it left to right), and
// code is always left to right.
import { scroll_box } from '@/components/scroll_box';
import { parse_inline_segments, text_blocks, type LineSegment } from '../logic/markdown';
import { safe_image_url, safe_link_url } from '../logic/safe_url';

export function MarkdownText({ text }: { text: string }) {
  return (
    <span className="markdown-text block select-text whitespace-pre-wrap break-words">
      {text_blocks(parse_inline_segments(text)).map((block, i) =>
        block.kind === 'code' ? (
          <pre
            key={i}
            dir="ltr"
            {...scroll_box('Code')}
            className="my-2 overflow-x-auto rounded-lg border border-slate-700 bg-slate-900 p-3 text-left font-mono text-[11px] text-slate-100 shadow-inner"
          >
            <code>{block.text}</code>
          </pre>
        ) : (
          <span key={i} dir="auto" className="reply-line block">
            {block.segments.length === 0 ? <br /> : block.segments.map((segment, j) => <Inline key={j} segment={segment} />)}
          </span>
        ),
      )}
    </span>
  );
}

function Inline({ segment }: { segment: LineSegment }) {
  switch (segment.kind) {
    case 'text':
      return <span>{segment.text}</span>;
    case 'bold':
      return <strong>{segment.text}</strong>;
    case 'link': {
      const url = safe_link_url(segment.url);
      if (url === null) return <span>{segment.label}</span>;
      return (
        <a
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
      if (url === null) return <span>{segment.label}</span>;
      return (
        <img
          src={url}
          alt={segment.label}
          referrerPolicy="no-referrer"
          className="mx-auto my-2 block h-auto max-w-full rounded-lg border border-slate-200 shadow-sm"
        />
      );
    }
  }
}
