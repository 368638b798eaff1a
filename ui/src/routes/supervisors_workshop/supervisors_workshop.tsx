import { PagePlaceholder } from '@/routes/page_placeholder';

export function SupervisorsWorkshop() {
  return <PagePlaceholder name="SupervisorsWorkshop" />;
}
