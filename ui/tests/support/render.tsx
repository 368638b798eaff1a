// Renders a component or a whole page the way the program does: a fresh query client (with its
// error store), the shared state, the error banner, and the fake API standing in for the server.
import type { ReactElement } from 'react';
import { render } from '@testing-library/react';
import { QueryClientProvider } from '@tanstack/react-query';
import { createQueryClient, apiErrorsOf } from '@/state/query_client';
import { ErrorBanner } from '@/components/error_banner';
import { Router } from '@/components/router/router';
import { render_route } from '@/main/render_route';
import { FakeApi, type Handlers } from './fake_api';
// The program loads these pages when first opened; loaded here up front, a test's waits measure the
// page and not the transform of its code.
import '@/routes/agents_workshop/agents_workshop';
import '@/routes/workflow_automation/workflow_automation';
import '@/routes/tools_workshop/tools_workshop';
import '@/routes/computer_control/computer_control';
import '@/routes/supervisors_workshop/supervisors_workshop';
import '@/routes/planners_workshop/planners_workshop';
import '@/routes/settings/settings';

export interface KitRenderOptions {
  api?: FakeApi | Handlers;
}

export function renderWithKit(ui: ReactElement, options: KitRenderOptions = {}) {
  const api = (options.api instanceof FakeApi ? options.api : new FakeApi(options.api)).install();
  const client = createQueryClient();
  const view = render(
    <QueryClientProvider client={client}>
      {ui}
      <ErrorBanner />
    </QueryClientProvider>,
  );
  return { ...view, api, client, errors: apiErrorsOf(client) };
}

/** A page at `path` inside the frame, as the router shows it. */
export function renderPage(path: string, options: KitRenderOptions = {}) {
  window.history.pushState(null, '', path);
  return renderWithKit(<Router render={render_route} />, options);
}
