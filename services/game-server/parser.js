'use strict';
// socket.io's packet parser with two changes the game needs:
// - a relayed record keeps the exact JSON text it arrived in. Parsing and
//   printing it again would move integer-like member names (warrior names in
//   position reports, product ids) to the front, and the game reads member
//   order. The decoder hands such a value over as RawJson, the encoder writes
//   RawJson text as it stands.
// - a malformed event packet is dropped instead of closing the connection,
//   so one bad message does not end the sender's match.

const base = require('socket.io-parser');

const EVENT = base.PacketType.EVENT;
const PACKET_SIZE = Symbol('packetSize');

class RawJson {
  constructor(text, value) {
    this.text = text;
    this.value = value;
  }
}

// JSON text to be written as it stands, in a form that survives the trip
// through a cluster adapter (which serialises packets as plain data): an
// object with one member under a name no value of the server ever has.
const RAW_KEY = '\u0000rawJson';

function rawJson(text) {
  return { [RAW_KEY]: text };
}

function rawText(element) {
  if (element instanceof RawJson) return element.text;
  if (element !== null && typeof element === 'object' && typeof element[RAW_KEY] === 'string') return element[RAW_KEY];
  return undefined;
}

// Index just past the JSON string that starts at `i` (a '"').
function skipString(text, i) {
  for (i++; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 92)
      i++; // backslash: skip the escaped character
    else if (c === 34) return i + 1;
  }
  return text.length;
}

// The source texts of the elements of a JSON array text already known to be
// valid JSON.
function arrayElementTexts(text) {
  const out = [];
  let i = text.indexOf('[') + 1;
  let depth = 0;
  let start = i;
  for (; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 34) {
      i = skipString(text, i) - 1;
      continue;
    }
    if (c === 91 || c === 123) depth++;
    else if (c === 93 || c === 125) {
      if (depth === 0) break;
      depth--;
    } else if (c === 44 && depth === 0) {
      out.push(text.slice(start, i).trim());
      start = i + 1;
    }
  }
  const last = text.slice(start, i).trim();
  if (last.length > 0 || out.length > 0) out.push(last);
  return out;
}

// The source text of the second and last element of a valid JSON array
// text whose first element is a string: what lies between the comma after
// that string and the closing bracket.
function secondElementText(text, from) {
  const open = text.indexOf('[', from);
  const nameStart = text.indexOf('"', open);
  const comma = text.indexOf(',', skipString(text, nameStart));
  return text.slice(comma + 1, text.lastIndexOf(']')).trim();
}

// Where the JSON body of an encoded packet string starts (after type,
// namespace and ack id), as socket.io's decoder reads them.
function bodyStart(str) {
  let i = 1;
  if (str.charAt(i) === '/') {
    const comma = str.indexOf(',', i);
    i = comma < 0 ? str.length : comma + 1;
  }
  while (i < str.length && str.charCodeAt(i) >= 48 && str.charCodeAt(i) <= 57) i++;
  return i;
}

function makeParser(rawEvents) {
  const raw = new Set(rawEvents);

  class Decoder extends base.Decoder {
    add(obj) {
      if (typeof obj === 'string' && obj.charCodeAt(0) === 48 + EVENT) {
        let packet;
        try {
          packet = this.decodeString(obj);
        } catch {
          return; // a malformed event: dropped, the connection goes on
        }
        packet.data[PACKET_SIZE] = obj.length;
        if (raw.has(packet.data[0]) && packet.data.length === 2) {
          packet.data[1] = new RawJson(secondElementText(obj, bodyStart(obj)), packet.data[1]);
        } else if (raw.has(packet.data[0]) && packet.data.length > 2) {
          const texts = arrayElementTexts(obj.slice(bodyStart(obj)));
          for (let k = 1; k < packet.data.length && k < texts.length; k++) {
            packet.data[k] = new RawJson(texts[k], packet.data[k]);
          }
        }
        this.emitReserved('decoded', packet);
        return;
      }
      super.add(obj);
    }
  }

  class Encoder extends base.Encoder {
    encode(packet) {
      if (packet.type === EVENT && Array.isArray(packet.data) && packet.data.some((e) => rawText(e) !== undefined)) {
        let str = String(EVENT);
        if (packet.nsp && packet.nsp !== '/') str += `${packet.nsp},`;
        if (packet.id != null) str += packet.id;
        const parts = packet.data.map((e) => {
          const raw = rawText(e);
          if (raw !== undefined) return raw;
          const text = JSON.stringify(e);
          return text === undefined ? 'null' : text;
        });
        return [`${str}[${parts.join(',')}]`];
      }
      return super.encode(packet);
    }
  }

  return { Encoder, Decoder, PacketType: base.PacketType, protocol: base.protocol };
}

module.exports = { makeParser, RawJson, rawJson, PACKET_SIZE, arrayElementTexts, secondElementText };
