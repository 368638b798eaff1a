import { useQuery } from '@tanstack/react-query';
import { opQuery } from '@/state/queries';

/** Every stored setting, by key: the supervision policy lives there. */
export const getAllSettingsQueryOptions = () => opQuery('get_all_settings');

export const useAllSettings = () => useQuery(getAllSettingsQueryOptions());
