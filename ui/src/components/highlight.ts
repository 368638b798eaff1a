// Syntax colouring of the code editors: Prism from npm, with the grammars of the tool languages
// (python, rust) and of instructions (markdown). Only Prism's own output, which escapes the
// code's text, ever reaches innerHTML; a language without a grammar is escaped here.
import Prism from 'prismjs';
import 'prismjs/components/prism-python';
import 'prismjs/components/prism-rust';
import 'prismjs/components/prism-markdown';

export function escape_html(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

export function highlight_html(code: string, language: string): string {
  const grammar = Object.hasOwn(Prism.languages, language) ? Prism.languages[language] : undefined;
  if (!grammar || typeof grammar !== 'object') return escape_html(code);
  return Prism.highlight(code, grammar as Prism.Grammar, language);
}

/** Lines of a text: its newlines, plus one when text follows the last of them. */
export function count_lines(text: string): number {
  const newlines = text.split('\n').length - 1;
  return newlines + (text.endsWith('\n') || text === '' ? 0 : 1);
}
