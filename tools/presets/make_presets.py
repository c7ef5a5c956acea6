#!/usr/bin/env python3
"""Writes the factory preset library: resources/NNN_Name.vrln and resources/presets.json.

Each preset's sound comes from the words of its name. Every word carries a small character
vector (how deep, dark, large, moving, turbulent, resonant, wide, soft and distant it is, and
optionally an LFO shape); a name's character is its first word plus most of its second, and the
parameters are derived from that character with a little seeded variation. A few presets are
fixed by hand. The output is the same on every run.

    python3 tools/presets/make_presets.py            # write the files
    python3 tools/presets/make_presets.py --check    # exit 1 if the files differ from the design
"""

import argparse
import json
import math
import random
import sys
from pathlib import Path

SEED = 20231
NOUN_WEIGHT = 0.8
TRAIT_LIMIT = 1.6

NAMES = [
    "Abyssal Drift", "Shallow Current", "Deep Trench", "Sunken Cathedral", "Vorrel's Lair",
    "Tidal Pull", "Under Ice", "Whale Song", "Murky Depths", "Surface Shimmer",
    "Slow Sinking", "Riptide", "Nautical Chamber", "Boundless Bloom", "Nautical Vigil",
    "Cresting Grotto", "Primal Tomb", "Yawning Trench", "Sacred Garden", "Gentle Requiem",
    "Drowned Chamber", "Sacred Trench", "Ebbing Fathom", "Pearl Song", "Floating Throne",
    "Slow Column", "Liquid Sound", "Moonlit Current", "Rippling Hollow", "Sunken Pull",
    "Cold Slumber", "Vast Descent", "Icy Column", "Submerged Sound", "Rippling Breath",
    "Rippling Veil", "Phantom Reef", "Floating Cathedral", "Bitter Palace", "Hollow Sanctuary",
    "Abyssal Chasm", "Weeping Maelstrom", "Drowned Fathom", "Nautical Wave", "Slow Chime",
    "Submerged Palace", "Emerald Lagoon", "Sunken Lullaby", "Abyssal Wake", "Ebbing Wake",
    "Turbulent Dream", "Tidal Mist", "Nocturnal Fathom", "Glacial Cathedral", "Shrouded Reef",
    "Lost Gulf", "Stormy Garden", "Pearl Ridge", "Starless Descent", "Sunken Lagoon",
    "Turbulent Halls", "Starless Cradle", "Glacial Chant", "Phantom Tomb", "Cavernous Grotto",
    "Distant Lair", "Restless Nautilus", "Shallow Column", "Distant Fathom", "Bitter Vortex",
    "Misty Palace", "Weeping Veil", "Shallow Crypt", "Molten Bloom", "Midnight Descent",
    "Cresting Pulse", "Somber Surge", "Shallow Void", "Crystal Breath", "Fathomless Maelstrom",
    "Serene Trench", "Yawning Surge", "Bottomless Throne", "Primal Breath", "Nautical Shoals",
    "Nautical Temple", "Midnight Cathedral", "Shallow Chant", "Echoing Mist", "Hidden Shoals",
    "Echoing Cavern", "Shallow Lagoon", "Vast Song", "Pearl Bloom", "Midnight Cradle",
    "Wandering Slumber", "Echoing Column", "Sapphire Strait", "Buried Grotto", "Distant Veil",
    "Ancient Undertow", "Turbulent Drift", "Deep Cathedral", "Sapphire Undertow", "Buried Maelstrom",
    "Echoing Echo", "Oceanic Void", "Tidal Lair", "Secret Sound", "Boundless Crypt",
    "Turbulent Lagoon", "Shallow Basin", "Emerald Throne", "Windless Palace", "Echoing Sanctuary",
    "Nocturnal Strait", "Hollow Bell", "Echoing Current", "Buried Nautilus", "Windless Temple",
    "Wandering Fathom", "Yawning Nadir", "Drowned Hymn", "Nautical Cradle", "Serene Ridge",
    "Starless Lullaby", "Murky Whirlpool", "Vast Grotto", "Crystal Vortex", "Twilight Swell",
    "Endless Strait", "Oceanic Whisper", "Murky Swell", "Phantom Passage", "Yawning Cavern",
    "Primal Pulse", "Fathomless Sound", "Bottomless Grotto", "Sapphire Grotto", "Velvet Slumber",
    "Nocturnal Wave", "Molten Gulf", "Whispering Halls", "Phantom Bloom", "Submerged Abyss",
    "Restless Gulf", "Whispering Maelstrom", "Shrouded Nautilus", "Ebbing Wave", "Nautical Pulse",
    "Turbulent Swell", "Cavernous Plume", "Yawning Sanctuary", "Bitter Chamber", "Twilight Passage",
    "Twilight Surge", "Hollow Surge", "Turbulent Basin", "Bitter Echo", "Secret Passage",
    "Liquid Veil", "Shallow Pulse", "Ghostly Drift", "Ancient Pull", "Silent Passage",
    "Whispering Undertow", "Cresting Chamber", "Sapphire Pull", "Twilight Song", "Boundless Void",
    "Dark Trench", "Cold Hymn", "Bottomless Drift", "Velvet Breath", "Windless Abyss",
    "Moonlit Expanse", "Lost Void", "Vast Lagoon", "Ghostly Cathedral", "Serene Sanctuary",
    "Dark Bell", "Moonlit Maelstrom", "Secret Dirge", "Slow Bell", "Drifting Surge",
    "Wandering Current", "Oceanic Whirlpool", "Drifting Trench", "Murky Bell", "Oceanic Breath",
    "Yawning Vigil", "Rippling Strait", "Coral Echo", "Slow Hymn", "Turbulent Bloom",
    "Drowned Lagoon", "Floating Ridge", "Echoing Wave", "Sacred Column", "Molten Lair",
    "Serene Current", "Bottomless Wave", "Glacial Breath", "Glacial Bell", "Wandering Basin",
    "Phantom Depths", "Moonlit Dirge", "Misty Hymn", "Nocturnal Descent", "Velvet Halls",
    "Nautical Strait", "Stormy Nadir", "Lost Column", "Distant Dirge", "Serene Cradle",
    "Shrouded Requiem", "Ebbing Descent", "Tidal Cathedral", "Icy Lair", "Misty Undertow",
    "Frozen Sanctuary", "Gentle Breath", "Shrouded Column", "Echoing Maelstrom", "Slow Chant",
    "Dark Chamber", "Boundless Chamber", "Cold Vortex", "Weeping Undertow", "Ebbing Vortex",
    "Emerald Swell", "Windless Crypt", "Sunken Palace", "Drifting Bell", "Flowing Trench",
    "Restless Lullaby", "Slow Void", "Glacial Strait", "Frozen Plume", "Whispering Vortex",
    "Murky Vortex", "Drowned Drift", "Restless Current", "Somber Slumber", "Oceanic Dirge",
    "Turbulent Pulse", "Twilight Pull", "Shrouded Maelstrom", "Shrouded Lagoon", "Endless Maelstrom",
]

# File order of the attributes, and which of them are written as integers.
ATTRIBUTES = [
    "on", "input", "mix", "output", "wavesMode", "wavesRate", "wavesDepth", "wavesFeedback",
    "wavesSpread", "depth", "resonance", "slope", "lfoShape", "lfoRate", "lfoDepth", "spaceMode",
    "preDelay", "damp", "tone", "wet",
]
INTEGER_ATTRIBUTES = {"on", "wavesMode", "slope", "lfoShape", "spaceMode"}

# The values the library may use. Discrete sets are listed; ranges are (low, high, resolution).
MIX_VALUES = [80.0, 85.0, 90.0, 100.0]
PRE_DELAY_VALUES = [0.0] + [float(v) for v in range(10, 61, 5)] + [80.0, 100.0]
FEEDBACK_STEP = 5.0
RANGES = {
    "wavesRate": (0.05, 2.99, 0.01),
    "wavesDepth": (20.0, 85.0, 1.0),
    "wavesFeedback": (0.0, 80.0, FEEDBACK_STEP),
    "wavesSpread": (30.0, 90.0, 1.0),
    "depth": (30.0, 92.0, 1.0),
    "resonance": (15.0, 55.0, 1.0),
    "lfoRate": (0.03, 1.97, 0.01),
    "lfoDepth": (20.0, 70.0, 1.0),
    "damp": (30.0, 80.0, 1.0),
    "tone": (-60.0, 50.0, 1.0),
    "wet": (25.0, 70.0, 1.0),
}
CHOICES = {"wavesMode": 4, "slope": 3, "lfoShape": 5, "spaceMode": 6}
SHAPES = {"sine": 0, "triangle": 1, "saw": 2, "square": 3, "random": 4}

# Presets whose values are set by hand, by 1-based position, in file order.
FIXED = {
    1: [1, 0.00, 100.00, 0.00, 0, 0.15, 45.00, 25.00, 60.00, 80.00, 30.00, 2, 0, 0.10, 55.00, 4,
        40.00, 75.00, -30.00, 55.00],
    2: [1, 0.00, 100.00, 0.00, 3, 0.60, 50.00, 20.00, 70.00, 40.00, 25.00, 1, 0, 0.30, 45.00, 1,
        15.00, 45.00, 20.00, 35.00],
    3: [1, 0.00, 100.00, 0.00, 0, 0.10, 35.00, 40.00, 50.00, 90.00, 40.00, 2, 0, 0.08, 40.00, 5,
        60.00, 80.00, -50.00, 60.00],
    5: [1, 0.00, 100.00, 0.00, 0, 0.40, 65.00, 70.00, 55.00, 75.00, 50.00, 2, 4, 0.30, 65.00, 4,
        50.00, 70.00, -40.00, 55.00],
    250: [1, 0.00, 90.00, 0.00, 1, 0.16, 32.00, 30.00, 71.00, 92.00, 43.00, 1, 0, 0.06, 36.00, 2,
          10.00, 52.00, -31.00, 61.00],
}

# Character traits, each roughly -1..1:
#   D deep (filter closes, heavy waves)   K dark (tone down, damping up)
#   S size (longer space, more wet)       M motion (faster LFO and waves)
#   T turbulence (feedback, wave depth)   R resonance (ringing filter)
#   W width (stereo spread)               U soft (more dry signal, less wet)
#   P distance (longer pre-delay)
# plus an optional LFO shape the word suggests.
FIRST_WORDS = {
    "Abyssal": dict(D=1.0, K=0.6, S=0.8),
    "Ancient": dict(S=0.5, K=0.3, M=-0.3, R=0.2),
    "Bitter": dict(K=-0.3, R=0.6, T=0.3),
    "Bottomless": dict(D=1.0, S=0.9, K=0.4),
    "Boundless": dict(S=1.0, W=0.7),
    "Buried": dict(D=0.7, K=0.8, S=-0.2),
    "Cavernous": dict(S=0.8, R=0.4, D=0.3, P=0.3),
    "Cold": dict(K=-0.3, R=0.3, M=-0.2),
    "Coral": dict(D=-0.4, K=-0.4, M=0.2, W=0.3),
    "Cresting": dict(M=0.5, T=0.3, D=-0.3),
    "Crystal": dict(K=-0.8, R=0.7, D=-0.4, shape="triangle"),
    "Dark": dict(K=1.0, D=0.6),
    "Deep": dict(D=1.0, S=0.7, K=0.5),
    "Distant": dict(S=0.6, U=0.6, P=0.8),
    "Drifting": dict(M=-0.4, W=0.4, shape="sine"),
    "Drowned": dict(D=0.8, K=0.6),
    "Ebbing": dict(M=-0.2, T=-0.2, shape="saw"),
    "Echoing": dict(S=0.5, P=0.8, W=0.3),
    "Emerald": dict(K=-0.3, D=-0.2, W=0.2),
    "Endless": dict(S=1.0, M=-0.3),
    "Fathomless": dict(D=1.0, S=0.8, K=0.4),
    "Floating": dict(D=-0.3, M=-0.3, W=0.5, U=0.3),
    "Flowing": dict(M=0.2, W=0.3),
    "Frozen": dict(M=-0.8, R=0.4, K=-0.3),
    "Gentle": dict(M=-0.4, T=-0.6, U=0.6),
    "Ghostly": dict(S=0.5, U=0.4, R=0.3, shape="triangle"),
    "Glacial": dict(M=-0.9, K=-0.2, S=0.5, R=0.3),
    "Hidden": dict(U=0.5, K=0.4),
    "Hollow": dict(R=0.8, S=0.2),
    "Icy": dict(K=-0.6, R=0.5, M=-0.3),
    "Liquid": dict(M=0.3, W=0.4, T=0.2, shape="triangle"),
    "Lost": dict(S=0.6, U=0.4, P=0.4),
    "Midnight": dict(K=0.8, D=0.4),
    "Misty": dict(K=0.3, U=0.5, W=0.3, S=0.3),
    "Molten": dict(K=0.6, T=0.5, R=0.3, M=-0.2),
    "Moonlit": dict(K=-0.2, W=0.3, M=-0.2),
    "Murky": dict(K=0.9, D=0.5, R=-0.3),
    "Nautical": dict(M=0.2, W=0.2),
    "Nocturnal": dict(K=0.6, M=-0.3),
    "Oceanic": dict(S=0.6, W=0.6, D=0.3),
    "Pearl": dict(K=-0.6, D=-0.4, R=0.2),
    "Phantom": dict(U=0.3, S=0.5, R=0.3, shape="triangle"),
    "Primal": dict(T=0.4, D=0.4, K=0.3),
    "Restless": dict(M=0.7, T=0.4, shape="random"),
    "Rippling": dict(M=0.5, D=-0.2, shape="triangle"),
    "Sacred": dict(S=0.9, P=0.4, M=-0.3),
    "Sapphire": dict(K=-0.5, R=0.3),
    "Secret": dict(U=0.5, K=0.3, S=-0.3),
    "Serene": dict(M=-0.6, T=-0.6, U=0.3),
    "Shallow": dict(D=-1.0, S=-0.8, K=-0.6),
    "Shrouded": dict(K=0.7, U=0.3, D=0.3),
    "Silent": dict(U=0.8, M=-0.5, T=-0.5),
    "Slow": dict(M=-1.0),
    "Somber": dict(K=0.7, M=-0.4),
    "Starless": dict(K=0.9, S=0.4),
    "Stormy": dict(T=1.0, M=0.8, shape="random"),
    "Submerged": dict(D=0.7, K=0.3),
    "Sunken": dict(D=0.6, K=0.4, S=0.3),
    "Surface": dict(D=-1.0, S=-0.7, K=-0.7),
    "Tidal": dict(M=0.3, T=0.3, shape="saw"),
    "Turbulent": dict(T=1.0, M=1.0, shape="random"),
    "Twilight": dict(K=0.3, M=-0.2, W=0.2),
    "Under": dict(D=0.5, K=0.4),
    "Vast": dict(S=1.0, P=0.6, W=0.5),
    "Velvet": dict(K=0.4, R=-0.6, T=-0.4),
    "Vorrel's": dict(D=0.6, T=0.8, R=0.5),
    "Wandering": dict(M=0.2, W=0.5),
    "Weeping": dict(M=-0.3, R=0.3, shape="triangle"),
    "Whale": dict(D=0.6, S=0.8, M=-0.5, R=0.3),
    "Whispering": dict(U=0.7, D=-0.2, T=-0.4),
    "Windless": dict(M=-0.9, T=-0.7),
    "Yawning": dict(S=0.9, D=0.5, M=-0.4),
    # one-word names
    "Riptide": dict(T=1.2, M=1.0, D=-0.2, shape="square"),
}

SECOND_WORDS = {
    "Abyss": dict(D=0.8, S=0.6, K=0.4),
    "Basin": dict(S=-0.2, D=0.2),
    "Bell": dict(R=0.6, K=-0.2),
    "Bloom": dict(W=0.5, S=0.3, M=0.1),
    "Breath": dict(M=-0.2, U=0.4, T=-0.3),
    "Cathedral": dict(S=1.0, P=0.7),
    "Cavern": dict(S=0.7, R=0.3),
    "Chamber": dict(S=-0.2, R=0.3, P=0.2),
    "Chant": dict(R=0.4, M=-0.2, S=0.3),
    "Chasm": dict(D=0.6, S=0.7),
    "Chime": dict(R=0.7, K=-0.5, shape="square"),
    "Column": dict(R=0.3, S=0.2, W=-0.3),
    "Cradle": dict(M=-0.4, T=-0.5, U=0.3),
    "Crypt": dict(S=0.2, K=0.5, W=-0.3),
    "Current": dict(M=0.4, shape="sine"),
    "Depths": dict(D=0.8, K=0.4),
    "Descent": dict(D=0.5, shape="saw"),
    "Dirge": dict(M=-0.6, K=0.5),
    "Dream": dict(W=0.5, U=0.3, M=-0.1),
    "Drift": dict(M=-0.3, W=0.4),
    "Echo": dict(P=1.0, S=0.4),
    "Expanse": dict(S=0.9, W=0.8),
    "Fathom": dict(D=0.6),
    "Garden": dict(W=0.4, K=-0.3),
    "Grotto": dict(S=0.3, R=0.3),
    "Gulf": dict(S=0.6, W=0.4),
    "Halls": dict(S=0.7, P=0.5),
    "Hollow": dict(R=0.6),
    "Hymn": dict(S=0.6, M=-0.3),
    "Ice": dict(K=-0.5, R=0.4, M=-0.5),
    "Lagoon": dict(D=-0.3, K=-0.3, S=0.2, W=0.3),
    "Lair": dict(D=0.4, K=0.5, T=0.3),
    "Lullaby": dict(M=-0.5, T=-0.5, U=0.3),
    "Maelstrom": dict(T=1.2, M=0.9, shape="random"),
    "Mist": dict(U=0.4, W=0.4, K=0.2),
    "Nadir": dict(D=1.0, K=0.6),
    "Nautilus": dict(R=0.4, M=0.2, shape="saw"),
    "Palace": dict(S=0.6, W=0.4),
    "Passage": dict(P=0.4, M=0.2),
    "Plume": dict(M=0.3, W=0.5),
    "Pull": dict(M=0.2, T=0.3, shape="saw"),
    "Pulse": dict(M=0.6, shape="square"),
    "Reef": dict(D=-0.2, K=-0.3, R=0.3),
    "Requiem": dict(M=-0.6, S=0.7, K=0.4),
    "Ridge": dict(R=0.3, D=-0.1),
    "Sanctuary": dict(S=0.8, T=-0.4),
    "Shimmer": dict(K=-0.8, D=-0.6, M=0.3, S=-0.4),
    "Shoals": dict(D=-0.7, S=-0.4, K=-0.4),
    "Sinking": dict(D=0.6, M=-0.5, shape="saw"),
    "Slumber": dict(M=-0.8, T=-0.5),
    "Song": dict(R=0.3, M=-0.2, W=0.3),
    "Sound": dict(),
    "Strait": dict(W=-0.3, M=0.2),
    "Surge": dict(T=0.6, M=0.4, shape="saw"),
    "Swell": dict(M=0.2, T=0.4, shape="sine"),
    "Temple": dict(S=0.7, P=0.4),
    "Throne": dict(D=0.3, S=0.4),
    "Tomb": dict(K=0.7, S=0.2, W=-0.3),
    "Trench": dict(D=1.0, K=0.6, S=0.5),
    "Undertow": dict(D=0.5, T=0.5, shape="saw"),
    "Veil": dict(U=0.4, K=0.3),
    "Vigil": dict(M=-0.5, S=0.3),
    "Void": dict(S=0.8, U=0.2, K=0.3),
    "Vortex": dict(T=0.8, M=0.6, shape="random"),
    "Wake": dict(M=0.3, shape="saw"),
    "Wave": dict(M=0.3, shape="triangle"),
    "Whirlpool": dict(T=0.7, M=0.7, shape="random"),
    "Whisper": dict(U=0.6, T=-0.4),
}
TRAITS = "DKSMTRWUP"


def file_name(position, name):
    return "%03d_%s.vrln" % (position, name.replace(" ", "_").replace("'", ""))


def character(name):
    """The trait vector and the suggested LFO shape of a name."""
    words = name.split()
    traits = dict.fromkeys(TRAITS, 0.0)
    shape = None
    for i, word in enumerate(words):
        entry = (FIRST_WORDS if i == 0 else SECOND_WORDS)[word]
        weight = 1.0 if i == 0 else NOUN_WEIGHT
        for trait in TRAITS:
            traits[trait] += weight * entry.get(trait, 0.0)
        if shape is None:
            shape = entry.get("shape")
    for trait in TRAITS:
        traits[trait] = max(-TRAIT_LIMIT, min(TRAIT_LIMIT, traits[trait]))
    return traits, shape


def clamp(value, low, high):
    return max(low, min(high, value))


def quantise(value, attribute):
    low, high, resolution = RANGES[attribute]
    return clamp(round(value / resolution) * resolution, low, high)


def nearest(value, allowed):
    return min(allowed, key=lambda v: (abs(v - value), v))


def design(position, name):
    """Raw (unrounded) parameter targets of one preset, derived from its name."""
    c, shape = character(name)
    rng = random.Random(SEED * 1000 + position)
    jitter = lambda amount: rng.uniform(-amount, amount)
    D, K, S, M, T, R, W, U, P = (c[t] for t in TRAITS)

    raw = {}
    raw["mix"] = 100.0 - 19.0 * max(0.0, U) + jitter(3.0)
    raw["wavesMode"] = 1.6 - 1.5 * D + 0.6 * U - 0.3 * T + jitter(0.4)
    raw["wavesRate"] = 0.35 * math.exp(1.15 * M + 0.35 * T + jitter(0.2))
    raw["wavesDepth"] = 47.0 + 9.0 * M + 15.0 * T - 5.0 * U + jitter(5.0)
    raw["wavesFeedback"] = 16.0 + 33.0 * T + 9.0 * R + 5.0 * D + jitter(6.0)
    raw["wavesSpread"] = 56.0 + 24.0 * W + 4.0 * S - 4.0 * D + jitter(7.0)
    raw["depth"] = 60.0 + 19.0 * D + 5.0 * K + jitter(4.0)
    raw["resonance"] = 29.0 + 17.0 * R + 5.0 * T - 3.0 * U + jitter(3.0)
    raw["slope"] = 1.0 + 0.75 * D + 0.35 * K - 0.3 * U + jitter(0.3)
    raw["lfoRate"] = 0.22 * math.exp(1.1 * M + 0.45 * T + jitter(0.2))
    raw["lfoDepth"] = 44.0 + 9.0 * M + 14.0 * T - 8.0 * U + jitter(4.0)
    raw["spaceMode"] = 1.9 + 1.8 * S + 0.4 * D + jitter(0.4)
    raw["preDelay"] = 14.0 + 16.0 * S + 34.0 * P + jitter(5.0)
    raw["damp"] = 54.0 + 15.0 * K + 5.0 * D - 4.0 * R + jitter(4.0)
    raw["tone"] = 6.0 - 28.0 * K - 13.0 * D + 6.0 * R + jitter(5.0)
    raw["wet"] = 40.0 + 14.0 * S + 4.0 * D - 9.0 * U + 4.0 * P + jitter(3.0)

    if shape is None:
        shape = "random" if T > 0.9 else "triangle" if M > 0.5 else "sine"
    raw["lfoShape"] = float(SHAPES[shape])
    return raw


def settle(attribute, value):
    """A raw target moved onto the values the library allows for that attribute."""
    if attribute == "mix":
        return nearest(value, MIX_VALUES)
    if attribute == "preDelay":
        return nearest(value, PRE_DELAY_VALUES)
    if attribute in CHOICES:
        return float(clamp(round(value), 0, CHOICES[attribute] - 1))
    return quantise(value, attribute)


def allowed_values(attribute):
    """The discrete values every one of which the library must use."""
    if attribute == "mix":
        return MIX_VALUES
    if attribute == "preDelay":
        return PRE_DELAY_VALUES
    return [float(v) for v in range(CHOICES[attribute])]


def cover(presets, raws, attribute, targets):
    """Makes sure each target value of an attribute occurs: a designed preset whose raw target
    lies nearest to a missing value takes it, as long as its own value stays in use elsewhere."""
    for target in targets:
        values = [p[attribute] for p in presets]
        if target in values:
            continue
        candidates = [i for i, p in enumerate(presets)
                      if (i + 1) not in FIXED and values.count(p[attribute]) > 1]
        best = min(candidates, key=lambda i: (abs(raws[i][attribute] - target), i))
        presets[best][attribute] = target


def document_size(values):
    return len(render_document(values).encode("utf-8"))


def format_value(attribute, value):
    if attribute in INTEGER_ATTRIBUTES:
        return "%d" % int(value)
    return "%.2f" % (value + 0.0)  # + 0.0 turns -0.0 into 0.0


def render_document(values):
    attributes = "".join(' %s="%s"' % (a, format_value(a, values[a])) for a in ATTRIBUTES)
    return "<?xml version='1.0' encoding='UTF-8'?>\r\n<PARAMETERS" + attributes + " />\r\n"


def render_list():
    entries = []
    for i, name in enumerate(NAMES):
        entries.append('  {\r\n    "index": %d,\r\n    "name": %s,\r\n    "filename": %s\r\n  }'
                       % (i, json.dumps(name), json.dumps(file_name(i + 1, name))))
    return "[\r\n" + ",\r\n".join(entries) + "\r\n]"


def build_library():
    assert len(NAMES) == 250 and len(set(NAMES)) == 250
    raws, presets = [], []
    for position, name in enumerate(NAMES, start=1):
        raw = design(position, name)
        values = {"on": 1.0, "input": 0.0, "output": 0.0}
        values.update({a: settle(a, v) for a, v in raw.items()})
        if position in FIXED:
            values = dict(zip(ATTRIBUTES, (float(v) for v in FIXED[position])))
        raws.append(raw)
        presets.append(values)

    for attribute in ["mix", "preDelay"] + list(CHOICES):
        cover(presets, raws, attribute, allowed_values(attribute))

    # Both ends of every range occur: the designed preset reaching furthest towards an end takes it.
    for attribute, (low, high, _) in RANGES.items():
        for end, pick in ((low, min), (high, max)):
            if end in [p[attribute] for p in presets]:
                continue
            designed = [i for i in range(len(presets)) if (i + 1) not in FIXED]
            presets[pick(designed, key=lambda i: (raws[i][attribute], -i))][attribute] = end

    return presets


def verify(presets):
    # Documents run from 348 to 353 bytes; one whose texts were all at their shortest (mix below
    # 100, no feedback, no pre-delay, a tone from 0 to 9) would be 347, and the design avoids it.
    for position, values in enumerate(presets, start=1):
        size = document_size(values)
        assert 348 <= size <= 353, (position, size)
        assert values["on"] == 1 and values["input"] == 0 and values["output"] == 0
        assert values["mix"] in MIX_VALUES and values["preDelay"] in PRE_DELAY_VALUES
        assert values["wavesFeedback"] % FEEDBACK_STEP == 0
        for attribute, (low, high, _) in RANGES.items():
            assert low <= values[attribute] <= high, (position, attribute, values[attribute])
        for attribute, count in CHOICES.items():
            assert 0 <= values[attribute] < count
    for attribute in ["mix", "preDelay"] + list(CHOICES):
        assert set(allowed_values(attribute)) <= {p[attribute] for p in presets}, attribute
    for attribute, (low, high, _) in RANGES.items():
        used = [p[attribute] for p in presets]
        assert min(used) == low and max(used) == high, attribute


def outputs():
    presets = build_library()
    verify(presets)
    files = {file_name(i, n): render_document(p) for i, (n, p) in enumerate(zip(NAMES, presets), 1)}
    files["presets.json"] = render_list()
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare instead of writing")
    parser.add_argument("--out", type=Path, default=Path(__file__).resolve().parents[2] / "resources")
    args = parser.parse_args()

    files = outputs()
    if args.check:
        stale = [n for n, text in files.items()
                 if not (args.out / n).is_file() or (args.out / n).read_bytes() != text.encode("utf-8")]
        extra = sorted(p.name for p in args.out.glob("*.vrln") if p.name not in files)
        for name in stale + extra:
            print("differs from the design: " + name, file=sys.stderr)
        return 1 if stale or extra else 0

    args.out.mkdir(parents=True, exist_ok=True)
    for stale in args.out.glob("*.vrln"):
        if stale.name not in files:
            stale.unlink()
    for name, text in files.items():
        (args.out / name).write_bytes(text.encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
