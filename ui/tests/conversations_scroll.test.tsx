// The chat's scroll follower belongs to one mount: made when the page mounts, let go when it
// leaves, so a page shown again does not keep an observer on a container that is gone.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render } from '@testing-library/react';
import { useRef } from 'react';
import { useChatScroll } from '@/routes/conversations/state/use_chat_scroll';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function Chat() {
  const ref = useRef<HTMLDivElement>(null);
  useChatScroll(ref, 0);
  return <div ref={ref} />;
}

describe('chat scroll follower', () => {
  it('observes while mounted and disconnects on unmount, once per mount', () => {
    const observe = vi.spyOn(MutationObserver.prototype, 'observe');
    const disconnect = vi.spyOn(MutationObserver.prototype, 'disconnect');
    const first = render(<Chat />);
    expect(observe).toHaveBeenCalledTimes(1);
    first.unmount();
    expect(disconnect).toHaveBeenCalledTimes(1);
    const second = render(<Chat />);
    expect(observe).toHaveBeenCalledTimes(2);
    expect(observe.mock.calls[1][0]).toBe(second.container.firstChild);
    second.unmount();
    expect(disconnect).toHaveBeenCalledTimes(2);
  });
});

// jsdom lays nothing out: the chat's heights are set by hand, and its scrollTop is a plain field.
function laid_out(el: HTMLElement, client: number) {
  let scroll_height = client;
  let top = 0;
  Object.defineProperty(el, 'clientHeight', { get: () => client });
  Object.defineProperty(el, 'scrollHeight', { get: () => scroll_height });
  Object.defineProperty(el, 'scrollTop', {
    get: () => top,
    set: (v: number) => (top = Math.max(0, Math.min(v, scroll_height - client))),
  });
  return {
    grow: (by: number) => {
      scroll_height += by;
      el.appendChild(document.createElement('p'));
    },
    scroll_to: (v: number) => {
      el.scrollTop = v;
      el.dispatchEvent(new Event('scroll'));
    },
    from_end: () => scroll_height - top - client,
  };
}

describe('following the end', () => {
  it.each([
    ['a reader at the end follows a block taller than the near-end margin', null, 0],
    ['a reader who scrolled up stays where they are', 0, 1000],
  ])('%s', async (_name, scrolled_to, from_end) => {
    // The mount's own jumps (100 to 400 ms after it) stay in the future.
    vi.useFakeTimers();
    const { container } = render(<Chat />);
    const el = container.firstChild as HTMLElement;
    const chat = laid_out(el, 500);
    chat.grow(600);
    chat.scroll_to(600);
    if (scrolled_to !== null) chat.scroll_to(scrolled_to);
    chat.grow(400);
    await vi.advanceTimersByTimeAsync(0);
    expect(chat.from_end()).toBe(from_end);
  });
});

function Jumping({ jump }: { jump: number }) {
  const ref = useRef<HTMLDivElement>(null);
  useChatScroll(ref, jump);
  return <div ref={ref} />;
}

describe('telling when the late jumps are done', () => {
  it("is pending from a change until its own last jump, not an earlier change's", async () => {
    vi.useFakeTimers();
    const { container, rerender } = render(<Jumping jump={0} />);
    const el = container.firstChild as HTMLElement;
    expect(el.dataset.lateJumps).toBe('pending');
    await vi.advanceTimersByTimeAsync(300);
    rerender(<Jumping jump={1} />);
    expect(el.dataset.lateJumps).toBe('pending');
    // The first change's last jump would have run at 400 ms.
    await vi.advanceTimersByTimeAsync(200);
    expect(el.dataset.lateJumps).toBe('pending');
    await vi.advanceTimersByTimeAsync(200);
    expect(el.dataset.lateJumps).toBe('done');
  });
});
