// The search block's payload: one JSON array of results and nothing after it.
import { read_json } from '@/components/json_text';

export interface SearchResult {
  title: string;
  url: string;
  snippet: string;
  image_url: string | null;
}

export function read_search_results(content: string): SearchResult[] | null {
  const parsed = read_json(content);
  if (!parsed.ok || !Array.isArray(parsed.value)) return null;
  const value: unknown[] = parsed.value;
  const results: SearchResult[] = [];
  for (const item of value) {
    if (item === null || typeof item !== 'object' || Array.isArray(item)) return null;
    const { title, url, snippet, image_url } = item as Record<string, unknown>;
    if (typeof title !== 'string' || typeof url !== 'string' || typeof snippet !== 'string') return null;
    if (image_url !== undefined && image_url !== null && typeof image_url !== 'string') return null;
    results.push({ title, url, snippet, image_url: typeof image_url === 'string' ? image_url : null });
  }
  return results;
}

/** The host badge: the third piece of the url cut at "/", or "Link". */
export function result_host(url: string): string {
  const pieces = url.split('/');
  return pieces.length >= 3 ? pieces[2] : 'Link';
}
