// The router and a blocker (unsaved edits): a link and the browser's Back and Forward each ask
// first; while asked, the page and its address stay as they were; a discard goes where the user
// went.
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { useNavigationBlocker, type NavigationBlocker } from '@/components/navigation_blocker';
import { Link, Router } from '@/components/router/router';
import type { Route } from '@/components/router/route';

afterEach(() => {
  cleanup();
  window.history.replaceState(null, '', '/');
});

let asked: Array<() => void> = [];

function Page({ route }: { route: Route }) {
  const [dirty, set_dirty] = useState(false);
  const [ask] = useState<NavigationBlocker>(() => (proceed: () => void) => asked.push(proceed));
  useNavigationBlocker(dirty ? ask : null);
  return (
    <>
      <p data-testid="page">{route.name}</p>
      <button onClick={() => set_dirty(true)}>edit</button>
      <Link to={{ name: 'Settings' }}>settings</Link>
    </>
  );
}

function pop(move: () => void) {
  return act(async () => {
    const popped = new Promise((resolve) => window.addEventListener('popstate', resolve, { once: true }));
    move();
    await popped;
  });
}

describe('router with unsaved edits', () => {
  it.each([
    ['Back', false, () => window.history.back(), '/settings', '/agents'],
    ['Forward', true, () => window.history.forward(), '/agents', '/settings'],
  ])('%s asks first: the page stays while asked, a discard goes on', async (_name, step_back, move, stays, goes) => {
    asked = [];
    window.history.replaceState(null, '', '/agents');
    render(<Router render={(route) => <Page route={route} />} />);
    // Two entries, agents then settings; Forward starts back on agents.
    fireEvent.click(screen.getByText('settings'));
    if (step_back) await pop(() => window.history.back());
    expect(window.location.pathname).toBe(stays);
    const shown = screen.getByTestId('page').textContent;

    fireEvent.click(screen.getByText('edit'));
    await pop(move);
    // The browser moved; the router moves it back and asks.
    await waitFor(() => expect(window.location.pathname).toBe(stays));
    expect(asked).toHaveLength(1);
    expect(screen.getByTestId('page').textContent).toBe(shown);

    await pop(() => asked[0]());
    await waitFor(() => expect(window.location.pathname).toBe(goes));
    expect(screen.getByTestId('page').textContent).not.toBe(shown);
    expect(asked).toHaveLength(1);
  });

  it('a link asks too, and without edits nothing asks', async () => {
    asked = [];
    window.history.replaceState(null, '', '/agents');
    render(<Router render={(route) => <Page route={route} />} />);
    fireEvent.click(screen.getByText('settings'));
    expect(screen.getByTestId('page').textContent).toBe('Settings');
    await pop(() => window.history.back());
    expect(screen.getByTestId('page').textContent).toBe('AgentsWorkshop');
    expect(asked).toHaveLength(0);
    fireEvent.click(screen.getByText('edit'));
    fireEvent.click(screen.getByText('settings'));
    expect(asked).toHaveLength(1);
    expect(screen.getByTestId('page').textContent).toBe('AgentsWorkshop');
  });
});
