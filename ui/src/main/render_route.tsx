// What the outlet at each nesting level shows: the Layout at level 0 with the page at level 1,
// except Blog, which stands alone at level 0.
// The first page, Conversations, comes with the bundle; the others are separate files loaded when
// first opened, so that the first page parses only the code it shows.
import { lazy, Suspense, type ReactNode } from 'react';
import type { Route } from '@/components/router/route';
import { Blog } from '@/routes/blog/blog';
import { Layout } from '@/routes/layout/layout';
import { Conversations } from '@/routes/conversations/conversations';
import { PageBoundary } from '@/components/page_boundary';

const AgentsWorkshop = lazy(() =>
  import('@/routes/agents_workshop/agents_workshop').then((m) => ({ default: m.AgentsWorkshop })),
);
const WorkflowAutomation = lazy(() =>
  import('@/routes/workflow_automation/workflow_automation').then((m) => ({ default: m.WorkflowAutomation })),
);
const ToolsWorkshop = lazy(() => import('@/routes/tools_workshop/tools_workshop').then((m) => ({ default: m.ToolsWorkshop })));
const ComputerControl = lazy(() =>
  import('@/routes/computer_control/computer_control').then((m) => ({ default: m.ComputerControl })),
);
const SupervisorsWorkshop = lazy(() =>
  import('@/routes/supervisors_workshop/supervisors_workshop').then((m) => ({ default: m.SupervisorsWorkshop })),
);
const PlannersWorkshop = lazy(() =>
  import('@/routes/planners_workshop/planners_workshop').then((m) => ({ default: m.PlannersWorkshop })),
);
const Settings = lazy(() => import('@/routes/settings/settings').then((m) => ({ default: m.Settings })));

// Keyed by page, so a failed page starts afresh when the user comes back to it.
function page(route: Route): ReactNode {
  return (
    <PageBoundary key={route.name} page={route.name}>
      <Suspense fallback={null}>{pageContent(route)}</Suspense>
    </PageBoundary>
  );
}

function pageContent(route: Route): ReactNode {
  switch (route.name) {
    case 'Conversations':
      return <Conversations />;
    case 'AgentsWorkshop':
      return <AgentsWorkshop />;
    case 'WorkflowAutomation':
      return <WorkflowAutomation />;
    case 'ToolsWorkshop':
      return <ToolsWorkshop />;
    case 'ComputerControl':
      return <ComputerControl />;
    case 'SupervisorsWorkshop':
      return <SupervisorsWorkshop />;
    case 'PlannersWorkshop':
      return <PlannersWorkshop />;
    case 'Settings':
      return <Settings />;
    case 'Blog':
      return <Blog id={route.id} />;
  }
}

export function render_route(route: Route, level: number): ReactNode {
  if (route.name === 'Blog') return level === 0 ? page(route) : null;
  if (level === 0) return <Layout />;
  if (level === 1) return page(route);
  return null;
}
