export * from './calibration';
export * from './datetime';
export * from './device-info';
export * from './project';
export * from './session';
export * from './update';
