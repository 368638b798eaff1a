// jsdom lays nothing out: every element is given the sidebar's size, so the virtual conversation
// list draws rows. Call inside a describe (or at the top of a file) that renders the sidebar.
import { afterEach, beforeEach, vi } from 'vitest';
import { cleanup } from '@testing-library/react';

export function withLaidOutSidebar() {
  beforeEach(() => {
    vi.spyOn(Element.prototype, 'clientHeight', 'get').mockReturnValue(600);
    vi.spyOn(Element.prototype, 'clientWidth', 'get').mockReturnValue(288);
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });
}
