// Files reach the page through the file routes by record id only.
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/react';
import { file_url } from '@/state/files';
import { FilePreview, is_image_type } from '@/components/file_preview';

afterEach(cleanup);

describe('file_url', () => {
  it.each([
    ['artifact', '42', '/files/artifact/42'],
    ['attachment', '9223372036854775807', '/files/attachment/9223372036854775807'],
  ] as const)('%s %s', (kind, id, url) => {
    expect(file_url(kind, id)).toBe(url);
  });

  it.each(['', '../kelvarin.db', '1/2', '-3', '1e3', ' 7', '7?x=1', '%2e%2e'])('refuses %j', (id) => {
    expect(() => file_url('artifact', id)).toThrow('not a record id');
  });
});

describe('FilePreview', () => {
  it.each([
    ['image/png', true],
    ['image/svg+xml', true],
    ['IMAGE/JPEG; charset=binary', true],
    ['text/plain', false],
    ['', false],
    [null, false],
    ['image/', false],
  ])('%j is an image: %s', (type, image) => {
    expect(is_image_type(type)).toBe(image);
  });

  it('shows an image inline, and a note with a link when it cannot load', () => {
    const { container } = render(<FilePreview kind="artifact" id="5" name="chart.png" contentType="image/png" />);
    const img = container.querySelector('img')!;
    expect(img.getAttribute('src')).toBe('/files/artifact/5');
    fireEvent.error(img);
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('a')!.getAttribute('href')).toBe('/files/artifact/5');
    expect(container.textContent).toContain('Unavailable');
  });

  it('links any other file', () => {
    const { container } = render(<FilePreview kind="attachment" id="6" name="notes.txt" contentType="text/plain" />);
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('a')!.getAttribute('href')).toBe('/files/attachment/6');
  });
});
