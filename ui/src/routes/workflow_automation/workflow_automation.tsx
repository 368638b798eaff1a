import { PagePlaceholder } from '@/routes/page_placeholder';

export function WorkflowAutomation() {
  return <PagePlaceholder name="WorkflowAutomation" />;
}
