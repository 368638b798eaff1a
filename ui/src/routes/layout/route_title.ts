import type { Route } from '@/components/router/route';

const TITLES: Record<Exclude<Route['name'], 'Blog'>, string> = {
  Conversations: 'Kelvarin',
  AgentsWorkshop: 'Agents Workshop',
  WorkflowAutomation: 'Workflow Automation',
  ToolsWorkshop: 'Tools Workshop',
  ComputerControl: 'Computer Control',
  SupervisorsWorkshop: 'Supervisors Workshop',
  PlannersWorkshop: 'Planners Workshop',
  Settings: 'Settings',
};

export function route_title(route: Route): string {
  return route.name === 'Blog' ? '' : TITLES[route.name];
}
