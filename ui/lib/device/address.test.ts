import { describe, expect, test } from 'vitest';
import { candidateAddresses, hostOnly, hostPort } from './address';

describe('hostPort', () => {
  test.each([
    ['10.0.0.7', undefined, '10.0.0.7:8080'],
    ['10.0.0.7', 80, '10.0.0.7:80'],
    ['10.0.0.7', 0, '10.0.0.7:8080'],
    ['10.0.0.7:9000', 80, '10.0.0.7:9000'],
    ['kx4800-1.local', undefined, 'kx4800-1.local:8080'],
    ['fe80::1', undefined, '[fe80::1]:8080'],
    ['fe80::1', 81, '[fe80::1]:81'],
    ['[fe80::1]', undefined, '[fe80::1]:8080'],
    ['[fe80::1]:81', 80, '[fe80::1]:81'],
  ])('%s with port %s gives %s', (address, port, expected) => {
    expect(hostPort(address, port)).toBe(expected);
  });
});

describe('hostOnly', () => {
  test.each([
    ['[fe80::1]:8080', 'fe80::1'],
    ['[fe80::1]', 'fe80::1'],
    ['[fe80::1', '[fe80::1'],
    ['fe80::1', 'fe80::1'],
    ['kx4800-1.local:8080', 'kx4800-1.local'],
    ['kx4800-1.local', 'kx4800-1.local'],
    ['10.0.0.7:80', '10.0.0.7'],
  ])('%s gives %s', (address, expected) => {
    expect(hostOnly(address)).toBe(expected);
  });
});

describe('candidateAddresses', () => {
  test('discovered addresses first, then the address, then the bare host on 8080 and 80', () => {
    const device = { ips: ['10.0.0.7'], hostname: 'kx4800-1', port: 8080 };
    expect(candidateAddresses('kx4800-1.local:8080', device)).toEqual([
      '10.0.0.7:8080',
      'kx4800-1.local:8080',
      'kx4800-1.local:80',
    ]);
  });

  test('uses the advertised port for every discovered address, IPv6 in brackets', () => {
    const device = { ips: ['10.0.0.7', 'fd00::7'], hostname: 'kx4800-1', port: 9000 };
    expect(candidateAddresses('10.0.0.7:9000', device)).toEqual([
      '10.0.0.7:9000',
      '[fd00::7]:9000',
      '10.0.0.7:8080',
      '10.0.0.7:80',
    ]);
  });

  test('without a record', () => {
    expect(candidateAddresses('[fe80::1]:81')).toEqual([
      '[fe80::1]:81',
      '[fe80::1]:8080',
      '[fe80::1]:80',
    ]);
  });
});
