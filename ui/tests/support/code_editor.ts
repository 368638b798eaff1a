// The code editor as page tests reach it: its text box by name, written as the browser writes it
// (new text in the surface, then the input event) and read as it shows.
import { fireEvent } from '@testing-library/react';
import { surface_text } from '@/components/editing_surface';

export function typeCode(surface: HTMLElement, text: string) {
  surface.replaceChildren(text);
  fireEvent.input(surface);
}

export const codeText = (surface: HTMLElement) => surface_text(surface);
