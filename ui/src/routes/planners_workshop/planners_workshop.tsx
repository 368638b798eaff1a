import { PagePlaceholder } from '@/routes/page_placeholder';

export function PlannersWorkshop() {
  return <PagePlaceholder name="PlannersWorkshop" />;
}
