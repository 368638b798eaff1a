// A small markdown reader for texts the models and tools write: fenced code, headings, lists,
// quotes, rules and paragraphs; inline code, bold, emphasis, links and images. The text is
// escaped before any markup is added, and the result is sanitised again before it is shown.
import DOMPurify from 'dompurify';
import { escape_html } from './highlight';

const attr = (text: string) => escape_html(text).replace(/"/g, '&quot;');

function inline(text: string): string {
  // Code spans first, kept aside so nothing inside them is read as markup.
  const spans: string[] = [];
  let out = escape_html(text).replace(/`([^`\n]+)`/g, (_m, code: string) => {
    spans.push(`<code>${code}</code>`);
    return `\u0000${spans.length - 1}\u0000`;
  });
  out = out
    .replace(/!\[([^\]\n]*)\]\(([^()\s]+)\)/g, (_m, alt: string, url: string) => `<img alt="${attr(alt)}" src="${attr(url)}">`)
    .replace(/\[([^\]\n]+)\]\(([^()\s]+)\)/g, (_m, label: string, url: string) => `<a href="${attr(url)}">${label}</a>`)
    .replace(/\*\*([^*\n]+)\*\*/g, '<strong>$1</strong>')
    .replace(/(^|[^*\w])\*([^*\n]+)\*(?!\w)/g, '$1<em>$2</em>')
    .replace(/(^|[^_\w])_([^_\n]+)_(?!\w)/g, '$1<em>$2</em>');
  // eslint-disable-next-line no-control-regex -- NUL bytes mark where the code spans go back
  return out.replace(/\u0000(\d+)\u0000/g, (_m, i: string) => spans[Number(i)]);
}

export function markdown_to_html(text: string): string {
  const lines = text.replace(/\r\n?/g, '\n').split('\n');
  const html: string[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    const fence = /^\s*```\s*([\w+-]*)\s*$/.exec(line);
    if (fence) {
      const body: string[] = [];
      for (i++; i < lines.length && !/^\s*```\s*$/.test(lines[i]); i++) body.push(lines[i]);
      i++;
      const lang = fence[1] ? ` class="language-${attr(fence[1])}"` : '';
      html.push(`<pre><code${lang}>${escape_html(body.join('\n'))}</code></pre>`);
      continue;
    }
    const heading = /^(#{1,6})\s+(.*)$/.exec(line);
    if (heading) {
      const level = heading[1].length;
      html.push(`<h${level}>${inline(heading[2].trim())}</h${level}>`);
      i++;
      continue;
    }
    if (/^\s*([-*_])(\s*\1){2,}\s*$/.test(line)) {
      html.push('<hr>');
      i++;
      continue;
    }
    const list = /^\s*([-*+]|\d+[.)])\s+/.exec(line);
    if (list) {
      const ordered = /\d/.test(list[1]);
      const pattern = ordered ? /^\s*\d+[.)]\s+(.*)$/ : /^\s*[-*+]\s+(.*)$/;
      const items: string[] = [];
      for (let m; i < lines.length && (m = pattern.exec(lines[i])); i++) items.push(`<li>${inline(m[1])}</li>`);
      html.push(ordered ? `<ol>${items.join('')}</ol>` : `<ul>${items.join('')}</ul>`);
      continue;
    }
    if (/^\s*>/.test(line)) {
      const quoted: string[] = [];
      for (; i < lines.length && /^\s*>/.test(lines[i]); i++) quoted.push(lines[i].replace(/^\s*>\s?/, ''));
      html.push(`<blockquote>${markdown_to_html(quoted.join('\n'))}</blockquote>`);
      continue;
    }
    if (line.trim() === '') {
      i++;
      continue;
    }
    const para: string[] = [];
    for (; i < lines.length && lines[i].trim() !== '' && !/^\s*(```|#{1,6}\s|>|[-*+]\s|\d+[.)]\s)/.test(lines[i]); i++)
      para.push(inline(lines[i]));
    if (para.length === 0) para.push(inline(lines[i++]));
    html.push(`<p>${para.join('<br>')}</p>`);
  }
  return html.join('\n');
}

let hooked = false;

/** Sanitised HTML: only harmless elements and addresses; links open outside the window. */
export function sanitize_html(html: string): string {
  if (!hooked) {
    DOMPurify.addHook('afterSanitizeAttributes', (node) => {
      if (node.tagName === 'A') {
        node.setAttribute('target', '_blank');
        node.setAttribute('rel', 'noopener noreferrer');
      }
    });
    hooked = true;
  }
  return DOMPurify.sanitize(html, {
    USE_PROFILES: { html: true },
    FORBID_TAGS: ['style', 'form', 'input', 'button'],
    FORBID_ATTR: ['style'],
  });
}
