// Powers of ten for reading decimals in extended precision, kept as data.
// A test recomputes every entry exactly from whole-number arithmetic.
#pragma once

#include "runtime/extended.h"

// 10^k for k from 0 to 27, each exact (5^27 < 2^64).
constexpr Extended kExtendedPowersOfTen[] = {
    Extended::fromParts(false, 0x3FFF, 0x8000000000000000),  // 1e0
    Extended::fromParts(false, 0x4002, 0xA000000000000000),  // 1e1
    Extended::fromParts(false, 0x4005, 0xC800000000000000),  // 1e2
    Extended::fromParts(false, 0x4008, 0xFA00000000000000),  // 1e3
    Extended::fromParts(false, 0x400C, 0x9C40000000000000),  // 1e4
    Extended::fromParts(false, 0x400F, 0xC350000000000000),  // 1e5
    Extended::fromParts(false, 0x4012, 0xF424000000000000),  // 1e6
    Extended::fromParts(false, 0x4016, 0x9896800000000000),  // 1e7
    Extended::fromParts(false, 0x4019, 0xBEBC200000000000),  // 1e8
    Extended::fromParts(false, 0x401C, 0xEE6B280000000000),  // 1e9
    Extended::fromParts(false, 0x4020, 0x9502F90000000000),  // 1e10
    Extended::fromParts(false, 0x4023, 0xBA43B74000000000),  // 1e11
    Extended::fromParts(false, 0x4026, 0xE8D4A51000000000),  // 1e12
    Extended::fromParts(false, 0x402A, 0x9184E72A00000000),  // 1e13
    Extended::fromParts(false, 0x402D, 0xB5E620F480000000),  // 1e14
    Extended::fromParts(false, 0x4030, 0xE35FA931A0000000),  // 1e15
    Extended::fromParts(false, 0x4034, 0x8E1BC9BF04000000),  // 1e16
    Extended::fromParts(false, 0x4037, 0xB1A2BC2EC5000000),  // 1e17
    Extended::fromParts(false, 0x403A, 0xDE0B6B3A76400000),  // 1e18
    Extended::fromParts(false, 0x403E, 0x8AC7230489E80000),  // 1e19
    Extended::fromParts(false, 0x4041, 0xAD78EBC5AC620000),  // 1e20
    Extended::fromParts(false, 0x4044, 0xD8D726B7177A8000),  // 1e21
    Extended::fromParts(false, 0x4048, 0x878678326EAC9000),  // 1e22
    Extended::fromParts(false, 0x404B, 0xA968163F0A57B400),  // 1e23
    Extended::fromParts(false, 0x404E, 0xD3C21BCECCEDA100),  // 1e24
    Extended::fromParts(false, 0x4052, 0x84595161401484A0),  // 1e25
    Extended::fromParts(false, 0x4055, 0xA56FA5B99019A5C8),  // 1e26
    Extended::fromParts(false, 0x4058, 0xCECB8F27F4200F3A),  // 1e27
};

// 10^(28 i) for i from -13 to 11, each rounded to nearest, ties to even:
// within half a unit of its last place.
constexpr int kCoarsePowerStep = 28;
constexpr int kCoarsePowerFirst = -13;
constexpr Extended kCoarsePowersOfTen[] = {
    Extended::fromParts(false, 0x3B45, 0xE1AFA13AFBD14D6E),  // 1e-364
    Extended::fromParts(false, 0x3BA2, 0xE3E27A444D8D98B8),  // 1e-336
    Extended::fromParts(false, 0x3BFF, 0xE61ACF033D1A45DF),  // 1e-308
    Extended::fromParts(false, 0x3C5C, 0xE858AD248F5C22CA),  // 1e-280
    Extended::fromParts(false, 0x3CB9, 0xEA9C227723EE8BCB),  // 1e-252
    Extended::fromParts(false, 0x3D16, 0xECE53CEC4A314EBE),  // 1e-224
    Extended::fromParts(false, 0x3D73, 0xEF340A98172AACE5),  // 1e-196
    Extended::fromParts(false, 0x3DD0, 0xF18899B1BC3F8CA2),  // 1e-168
    Extended::fromParts(false, 0x3E2D, 0xF3E2F893DEC3F126),  // 1e-140
    Extended::fromParts(false, 0x3E8A, 0xF64335BCF065D37D),  // 1e-112
    Extended::fromParts(false, 0x3EE7, 0xF8A95FCF88747D94),  // 1e-84
    Extended::fromParts(false, 0x3F44, 0xFB158592BE068D2F),  // 1e-56
    Extended::fromParts(false, 0x3FA1, 0xFD87B5F28300CA0E),  // 1e-28
    Extended::fromParts(false, 0x3FFF, 0x8000000000000000),  // 1e0
    Extended::fromParts(false, 0x405C, 0x813F3978F8940984),  // 1e28
    Extended::fromParts(false, 0x40B9, 0x82818F1281ED44A0),  // 1e56
    Extended::fromParts(false, 0x4116, 0x83C7088E1AAB65DB),  // 1e84
    Extended::fromParts(false, 0x4173, 0x850FADC09923329E),  // 1e112
    Extended::fromParts(false, 0x41D0, 0x865B86925B9BC5C2),  // 1e140
    Extended::fromParts(false, 0x422D, 0x87AA9AFF79042287),  // 1e168
    Extended::fromParts(false, 0x428A, 0x88FCF317F22241E2),  // 1e196
    Extended::fromParts(false, 0x42E7, 0x8A5296FFE33CC930),  // 1e224
    Extended::fromParts(false, 0x4344, 0x8BAB8EEFB6409C1A),  // 1e252
    Extended::fromParts(false, 0x43A1, 0x8D07E33455637EB3),  // 1e280
    Extended::fromParts(false, 0x43FE, 0x8E679C2F5E44FF8F),  // 1e308
};
