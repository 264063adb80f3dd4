export * from './address';
export * from './client';
export * from './errors';
export * from './records';
export type { Call, Method, ReplyHandling, RequestFunction } from './transport';
export { EventStream, type DeviceEvent, type EventCallback, type StateCallback } from './events';
export type { LogStream, LogStreamHandlers, LogStreamOptions } from './log-stream';
