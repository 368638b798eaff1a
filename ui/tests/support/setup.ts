// Every test file's set-up. A page's first render on a busy machine (CI runs the suites side by
// side on two cores) can take more than testing-library's default second to show; a wait still
// fails when what it waits for never comes.
import { configure } from '@testing-library/react';

configure({ asyncUtilTimeout: 10_000 });
