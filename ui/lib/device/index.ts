export * from './address';
export * from './client';
export * from './errors';
export * from './records';
export type { Call, Method, ReplyHandling, RequestFunction } from './transport';
