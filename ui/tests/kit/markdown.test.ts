// The markdown view's reader and sanitiser: structure comes out, nothing runs.
import { describe, expect, it } from 'vitest';
import { markdown_to_html, sanitize_html } from '@/components/markdown';

const view = (text: string) => sanitize_html(markdown_to_html(text));

describe('markdown view', () => {
  it.each([
    ['heading and paragraph', '# Title\n\nSome text', '<h1>Title</h1>\n<p>Some text</p>'],
    ['lines of a paragraph', 'one\ntwo', '<p>one<br>two</p>'],
    ['bullet list', '- a\n- **b**', '<ul><li>a</li><li><strong>b</strong></li></ul>'],
    ['numbered list', '1. a\n2. b', '<ol><li>a</li><li>b</li></ol>'],
    [
      'fenced code keeps markup as text',
      '```python\nif a < b and c:\n    **x**\n```',
      '<pre><code class="language-python">if a &lt; b and c:\n    **x**</code></pre>',
    ],
    ['inline code keeps stars', 'use `a*b*c` here', '<p>use <code>a*b*c</code> here</p>'],
    ['emphasis', 'an *odd* _one_', '<p>an <em>odd</em> <em>one</em></p>'],
    ['snake_case words stay', 'call run_workflow_now', '<p>call run_workflow_now</p>'],
    ['quote', '> said', '<blockquote><p>said</p></blockquote>'],
    [
      'link opens outside',
      '[docs](https://example.org/a)',
      '<p><a href="https://example.org/a" target="_blank" rel="noopener noreferrer">docs</a></p>',
    ],
    ['empty text', '', ''],
  ])('%s', (_name, text, html) => {
    expect(view(text)).toBe(html);
  });

  it.each([
    ['raw html', '<img src=x onerror="alert(1)"><script>alert(2)</script>'],
    ['script link', '[click](javascript:alert(1))'],
    ['quote breaking out of an attribute', '[x](https://a.org/"onmouseover="alert(1))'],
    ['image with a handler in its text', '![a" onerror="alert(1)](https://a.org/i.png)'],
    ['data address', '[x](data:text/html;base64,PHNjcmlwdD4=)'],
  ])('runs nothing: %s', (_name, text) => {
    const box = document.createElement('div');
    box.innerHTML = view(text);
    const attributes = [...box.querySelectorAll('*')].flatMap((el) => [...el.attributes].map((a) => `${a.name}=${a.value}`));
    expect(box.querySelector('script')).toBeNull();
    expect(attributes.filter((a) => /^on/i.test(a) || /javascript:|data:/i.test(a))).toEqual([]);
  });
});
