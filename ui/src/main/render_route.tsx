// What the outlet at each nesting level shows: the Layout at level 0 with the page at level 1,
// except Blog, which stands alone at level 0.
import type { ReactNode } from 'react';
import type { Route } from './route';
import { Blog } from './blog';
import { Layout } from '@/routes/layout/layout';
import { Conversations } from '@/routes/conversations/conversations';
import { AgentsWorkshop } from '@/routes/agents_workshop/agents_workshop';
import { WorkflowAutomation } from '@/routes/workflow_automation/workflow_automation';
import { ToolsWorkshop } from '@/routes/tools_workshop/tools_workshop';
import { ComputerControl } from '@/routes/computer_control/computer_control';
import { SupervisorsWorkshop } from '@/routes/supervisors_workshop/supervisors_workshop';
import { PlannersWorkshop } from '@/routes/planners_workshop/planners_workshop';
import { Settings } from '@/routes/settings/settings';
import { PageBoundary } from '@/components/page_boundary';

// Keyed by page, so a failed page starts afresh when the user comes back to it.
function page(route: Route): ReactNode {
  return (
    <PageBoundary key={route.name} page={route.name}>
      {pageContent(route)}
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
