import { Link, useRoute } from '@/components/router/router';
import type { Route } from '@/components/router/route';

export const NAV_ITEMS: ReadonlyArray<{ label: string; icon: string; route: Route }> = [
  { label: 'Chat', icon: 'chat', route: { name: 'Conversations' } },
  { label: 'Agents', icon: 'smart_toy', route: { name: 'AgentsWorkshop' } },
  { label: 'Workflows', icon: 'terminal', route: { name: 'WorkflowAutomation' } },
  { label: 'Tools', icon: 'build', route: { name: 'ToolsWorkshop' } },
  { label: 'Computer Control', icon: 'computer', route: { name: 'ComputerControl' } },
  { label: 'Supervisors', icon: 'supervised_user_circle', route: { name: 'SupervisorsWorkshop' } },
  { label: 'Planners', icon: 'architecture', route: { name: 'PlannersWorkshop' } },
  { label: 'Settings', icon: 'settings', route: { name: 'Settings' } },
];

export function Sidebar() {
  const current = useRoute();
  return (
    <aside className="flex w-16 shrink-0 flex-col items-center border-r border-gray-200 bg-white py-4 shadow-sm">
      <div className="mb-6 cursor-pointer rounded-lg p-1 transition-transform hover:scale-105">
        <img src="/assets/kelvarin.png" alt="Kelvarin logo" className="h-8 w-8" />
      </div>
      <nav className="flex flex-1 flex-col items-center gap-1">
        {NAV_ITEMS.map((item) => (
          <Link
            key={item.label}
            to={item.route}
            title={item.label}
            className={current.name === item.route.name ? 'nav-link active' : 'nav-link'}
          >
            <span className="material-icons" style={{ fontSize: 22 }}>
              {item.icon}
            </span>
          </Link>
        ))}
      </nav>
      <div className="mt-auto flex flex-col items-center gap-4">
        <img
          src="/assets/profile.png"
          alt="User profile"
          className="h-8 w-8 cursor-pointer rounded-full border border-gray-200 hover:ring-2 hover:ring-gray-200"
        />
      </div>
    </aside>
  );
}
