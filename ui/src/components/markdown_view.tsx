import { useMemo } from 'react';
import { markdown_to_html, sanitize_html } from './markdown';

export function MarkdownView({ text, className = '' }: { text: string; className?: string }) {
  const html = useMemo(() => sanitize_html(markdown_to_html(text)), [text]);
  return (
    <div
      className={`markdown-view break-words text-sm leading-relaxed text-slate-700 ${className}`.trim()}
      dangerouslySetInnerHTML={{ __html: html }}
    />
  );
}
