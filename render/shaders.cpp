#include "render/shaders.h"

const char kWarpVertexShader[] = R"(
cbuffer CB : register(b0)
{
    row_major float4x4 warp;
};

struct VSIn
{
    float3 pos : POSITION;
    float2 uv : TEXCOORD0;
    float2 ql : TEXCOORD1;
};

struct VSOut
{
    float4 pos : SV_POSITION;
    float2 uv : TEXCOORD0;
    float2 ql : TEXCOORD1;
};

VSOut main(VSIn i)
{
    VSOut o;
    float4 p = mul(warp, float4(i.pos.x, i.pos.y, 0.0, 1.0));
    o.pos = float4(p.x, p.y, 0.0, p.w);
    o.uv = i.uv;
    o.ql = i.ql;
    return o;
}
)";

const char kWarpPixelShader[] = R"(
Texture2D tex0 : register(t0);
SamplerState smp0 : register(s0);

cbuffer BL : register(b1)
{
    float4 blrtb;
    float4 bg;
    float4 boff;
    float4 bskew;
};

cbuffer CC : register(b2)
{
    float3 ccGain;
    float ccBright;
    float ccGamma;
    float ccOn;
    float2 ccPad;
};

struct PSIn
{
    float4 pos : SV_POSITION;
    float2 uv : TEXCOORD0;
    float2 ql : TEXCOORD1;
};

float4 main(PSIn i) : SV_Target
{
    float4 c = tex0.Sample(smp0, i.uv);
    if (ccOn > 0.5)
    {
        float3 lin = pow(saturate(c.rgb), 2.2);
        lin = pow(lin, max(ccGamma, 0.001));
        lin = lin * ccGain * ccBright;
        c.rgb = pow(saturate(lin), 1.0 / 2.2);
    }
    float inv = 1.0 / max(bg.x, 0.1);
    float fy = i.ql.y;
    float fxL = saturate(i.ql.x + bskew.x * (fy - 0.5));
    float fxR = saturate(i.ql.x + bskew.y * (fy - 0.5));
    float f = 1.0;
    if (blrtb.x > 0.0001)
    {
        f = f * pow(saturate(fxL / blrtb.x), inv);
    }
    if (blrtb.y > 0.0001)
    {
        f = f * pow(saturate((1.0 - fxR) / blrtb.y), inv);
    }
    if (blrtb.z > 0.0001)
    {
        f = f * pow(saturate(fy / blrtb.z), inv);
    }
    if (blrtb.w > 0.0001)
    {
        f = f * pow(saturate((1.0 - fy) / blrtb.w), inv);
    }
    c.rgb = c.rgb * f;
    return c;
}
)";
