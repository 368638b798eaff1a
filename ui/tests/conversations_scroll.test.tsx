// The chat's scroll follower belongs to one mount: made when the page mounts, let go when it
// leaves, so a page shown again does not keep an observer on a container that is gone.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render } from '@testing-library/react';
import { useRef } from 'react';
import { useChatScroll } from '@/routes/conversations/state/use_chat_scroll';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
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
