// The frame around the pages: titles, the active sidebar item, what each outlet level shows,
// and the title bar's window operations.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { Router } from '@/components/router/router';
import { render_route } from '@/main/render_route';
import { install_head_elements, HEAD_ELEMENTS } from '@/main/head';
import { QueryClientProvider } from '@tanstack/react-query';
import { createQueryClient } from '@/state/query_client';
import { FakeApi } from './support/fake_api';

const posted: unknown[] = [];

beforeEach(() => {
  posted.length = 0;
  new FakeApi({ list_conversations: () => [], get_gpu_utilization: () => ({ label: 'System Load', percent: 0 }) }).install();
  (window as unknown as { webkit: unknown }).webkit = {
    messageHandlers: { kelvarin: { postMessage: (m: unknown) => posted.push(m) } },
  };
});
afterEach(() => {
  cleanup();
  window.history.pushState(null, '', '/');
});

function renderAt(path: string, onRouteError = vi.fn()) {
  window.history.pushState(null, '', path);
  // The pages load through React Query; the Conversations page at "/" finds an empty program.
  const view = render(
    <QueryClientProvider client={createQueryClient()}>
      <Router render={render_route} onRouteError={onRouteError} />
    </QueryClientProvider>,
  );
  return { view, onRouteError };
}

function activeItems(container: HTMLElement) {
  return [...container.querySelectorAll('aside nav a')]
    .filter((a) => a.className === 'nav-link active')
    .map((a) => a.getAttribute('title'));
}

describe('Layout', () => {
  it.each([
    ['/', 'Kelvarin', 'Chat', 'Conversations'],
    ['/computer', 'Computer Control', 'Computer Control', 'ComputerControl'],
    ['/settings', 'Settings', 'Settings', 'Settings'],
  ])('on %s shows %j with %j active', async (path, title, item, page) => {
    const { view } = renderAt(path);
    expect(view.container.querySelector('.window-title')!.textContent).toBe(title);
    expect(activeItems(view.container)).toEqual([item]);
    // Pages other than the first load their code when first opened.
    await waitFor(() => expect(view.container.querySelector('[data-page]')?.getAttribute('data-page')).toBe(page));
  });

  it('lists the eight items in order with their icons and paths', () => {
    const { view } = renderAt('/');
    const items = [...view.container.querySelectorAll('aside nav a')].map((a) => [
      a.getAttribute('title'),
      a.getAttribute('href'),
      a.textContent,
    ]);
    expect(items).toEqual([
      ['Chat', '/', 'chat'],
      ['Agents', '/agents', 'smart_toy'],
      ['Workflows', '/workflows', 'terminal'],
      ['Tools', '/tools', 'build'],
      ['Computer Control', '/computer', 'computer'],
      ['Supervisors', '/supervisors', 'supervised_user_circle'],
      ['Planners', '/planners', 'architecture'],
      ['Settings', '/settings', 'settings'],
    ]);
  });

  it('navigates by its links without reloading', () => {
    const { view } = renderAt('/');
    fireEvent.click(screen.getByTitle('Planners'));
    expect(window.location.pathname).toBe('/planners');
    expect(activeItems(view.container)).toEqual(['Planners']);
    expect(view.container.querySelector('.window-title')!.textContent).toBe('Planners Workshop');
  });

  it('sends window operations; the controls do not start a drag', () => {
    renderAt('/');
    for (const label of ['Close', 'Minimise', 'Maximise']) {
      const button = screen.getByRole('button', { name: label });
      fireEvent.mouseDown(button);
      fireEvent.click(button);
    }
    expect(posted).toEqual(['close', 'minimize', 'toggle_maximize']);
    fireEvent.mouseDown(screen.getAllByAltText('Kelvarin logo')[0]);
    fireEvent.mouseDown(screen.getByText('Kelvarin'));
    fireEvent.mouseDown(screen.getByRole('button', { name: 'Search' }));
    expect(posted.slice(3)).toEqual(['drag', 'drag', 'drag']);
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    expect(posted).toHaveLength(6);
  });
});

describe('render_route', () => {
  it('frames pages in the layout and lets Blog stand alone', () => {
    expect(render_route({ name: 'Settings' }, 2)).toBeNull();
    expect(render_route({ name: 'Blog', id: 1 }, 1)).toBeNull();
    const { view } = renderAt('/blog/7');
    expect(view.container.querySelector('.window-frame')).toBeNull();
    expect(view.container.querySelector('#blog h1')!.textContent).toBe('This is blog #7!');
    const links = [...view.container.querySelectorAll('#blog a')].map((a) => [a.textContent, a.getAttribute('href')]);
    expect(links).toEqual([
      ['Previous', '/blog/6'],
      ['Next', '/blog/8'],
    ]);
  });

  it('shows the conversations page for a path that does not parse and reports why', () => {
    const { view, onRouteError } = renderAt('/blog/abc');
    expect(view.container.querySelector('[data-page]')!.getAttribute('data-page')).toBe('Conversations');
    expect(onRouteError).toHaveBeenCalled();
    const message = onRouteError.mock.calls[0][0] as string;
    expect(message.startsWith('Failed to parse route Route did not match:\nAttempted Matches:\n1) ')).toBe(true);
    expect(message).toContain(
      "9) Route 'Blog' ('/blog/:id') did not match:\nDynamic segment '(id:i32)' did not match: invalid digit found in string\n",
    );
  });
});

describe('head elements', () => {
  it('are put into the head once, in order', () => {
    install_head_elements();
    install_head_elements();
    const nodes = [...document.head.querySelectorAll('[data-kelvarin-head]')];
    expect(nodes).toHaveLength(10);
    expect(nodes.map((n) => n.getAttribute('data-kelvarin-head'))).toEqual(HEAD_ELEMENTS.map((_, i) => String(i + 1)));
    expect(nodes[0].getAttribute('href')).toBe('/assets/kelvarin.png');
    expect(nodes[8].textContent).toContain('code-editor-textarea');
  });
});
