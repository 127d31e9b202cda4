// Where the tests find the page and the rest of the project.
import { fileURLToPath } from 'node:url';

export const PAGE_DIR = fileURLToPath(new URL('../page/', import.meta.url));
export const REPO = fileURLToPath(new URL('../../', import.meta.url));
