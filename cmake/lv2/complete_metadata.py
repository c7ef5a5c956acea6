#!/usr/bin/env python3
"""Completes the LV2 metadata JUCE's LV2 helper writes into a bundle, in place.

What JUCE 7.0.5 writes is mended so that the bundle passes lv2_validate and tells hosts the truth:

- dsp.ttl: a choice's scale points carry the plain values the plug-in reads (the host sends a
  parameter's plain value and the wrapper maps it through the parameter's range), not 0..1
  positions; parameters lose the port properties that only ports may have; the plug-in is also a
  doap:Project, which its maintainer and release belong to; the maintainer's e-mail is a mailto: IRI
  (a bare address resolves to a file inside the bundle).
- ui.ttl: the options interface is extension data, not a feature, and ui:noUserResize is a
  feature, not extension data.
- manifest.ttl: the state property the presets use is defined and labelled.

Running it twice changes nothing.   usage: complete_metadata.py BUNDLE_DIR
"""

import pathlib
import re
import sys

RDF_PREFIX = "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
NUMBER = r"(-?[0-9.]+(?:e[-+]?[0-9]+)?)"


def fail(message):
    sys.exit(f"complete_metadata.py: {message}")


def plain_number(value):
    return f"{value:.6g}"


def complete_parameter(block):
    """One `plug:x a lv2:Parameter` block: plain scale point values, no port properties."""
    block = re.sub(r"\tlv2:portProperty [^\n]*;\n", "", block)
    values = re.findall(r"rdf:value " + NUMBER + " ;", block)
    if not values:
        return block
    if len(values) < 2:
        fail(f"a parameter with a single scale point:\n{block}")
    low = float(re.search(r"lv2:minimum " + NUMBER, block).group(1))
    high = float(re.search(r"lv2:maximum " + NUMBER, block).group(1))
    steps = len(values) - 1
    plain = [low + (high - low) * i / steps for i in range(len(values))]
    for i, written in enumerate(float(v) for v in values):
        # JUCE writes position i / steps; a completed file already holds the plain value.
        if abs(written - i / steps) > 1e-5 and abs(written - plain[i]) > 1e-5:
            fail(f"unexpected scale point value {written} (point {i} of {len(values)}):\n{block}")
    points = iter(plain)
    return re.sub(r"rdf:value " + NUMBER + " ;",
                  lambda _: f"rdf:value {plain_number(next(points))} ;", block)


def complete_dsp(text):
    blocks = text.split("\n\n")
    for i, block in enumerate(blocks):
        if "\ta lv2:Parameter ;" in block:
            blocks[i] = complete_parameter(block)
        elif "\ta lv2:Plugin ;" in block:
            blocks[i] = block.replace("\ta lv2:Plugin ;", "\ta lv2:Plugin , doap:Project ;")
    text = "\n\n".join(blocks)
    return re.sub(r"foaf:mbox <(?!mailto:)([^>]+)>", r"foaf:mbox <mailto:\1>", text)


def complete_ui(text):
    def without(statement, item, text):
        return re.sub(r"(\t" + re.escape(statement) + r"\n(?:\t\t[^\n]+\n)*?)\t\t" + re.escape(item)
                      + r" ,\n", r"\1", text)

    text = without("lv2:extensionData", "ui:noUserResize", text)
    return without("lv2:optionalFeature", "opts:interface", text)


def complete_manifest(text):
    properties = sorted(set(re.findall(r"state:state \[ <([^>]+)> ", text)))
    for uri in properties:
        if f"<{uri}>\n\ta rdf:Property" in text:
            continue
        name = uri.rsplit(":", 1)[-1]
        text = text.rstrip("\n") + (f"\n\n<{uri}>\n\ta rdf:Property ;\n\trdfs:label \"{name}\" ;\n"
                                    f"\trdfs:range xsd:int .\n")
    if properties and "@prefix rdf: " not in text:
        text = RDF_PREFIX + text
    return text


def main():
    if len(sys.argv) != 2:
        fail("usage: complete_metadata.py BUNDLE_DIR")
    bundle = pathlib.Path(sys.argv[1])
    for name, complete in (("dsp.ttl", complete_dsp), ("ui.ttl", complete_ui),
                           ("manifest.ttl", complete_manifest)):
        path = bundle / name
        if not path.exists():
            fail(f"{path} is missing")
        text = path.read_text(encoding="utf-8")
        completed = complete(text)
        if completed != text:
            path.write_text(completed, encoding="utf-8")


if __name__ == "__main__":
    main()
