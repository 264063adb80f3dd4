/** The unit's event stream; made unconnected with its handle. */
export class EventStream {
  constructor(readonly host: string) {}
}
