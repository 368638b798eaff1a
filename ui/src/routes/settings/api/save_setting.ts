import { useOpMutation } from '@/state/queries';
import { getAllSettingsQueryOptions } from './get_all_settings';

/** Stores one setting; a refused value is shown beside its field, not in the banner. */
export const useSaveSetting = () =>
  useOpMutation('save_setting', { invalidates: [getAllSettingsQueryOptions().queryKey], quiet: true });
