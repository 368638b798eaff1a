import { PagePlaceholder } from '@/routes/page_placeholder';

export function ToolsWorkshop() {
  return <PagePlaceholder name="ToolsWorkshop" />;
}
