import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import { App } from './app';
import { startup_state_or_timeout } from './first_render';
import { install_head_elements } from './head';
import { start_page_presence } from './page_presence';
import { createQueryClient } from '@/state/query_client';

// The stylesheets load while the start-up state is asked for, so the first render has them.
install_head_elements();
start_page_presence();

const queryClient = createQueryClient();

void startup_state_or_timeout(queryClient).then(() =>
  createRoot(document.getElementById('main')!).render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <App />
      </QueryClientProvider>
    </StrictMode>,
  ),
);
