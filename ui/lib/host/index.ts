export { Channel } from './channel';
export { invoke } from './invoke';
export { listen, type Unlisten } from './listen';
