#include "remote/web_app.h"

#include <array>

namespace {

// The page. Everything a server sends (target names, the reason in "motivo",
// the camera's "camaviso") is set with textContent, never as markup: the page
// builds its buttons with createElement and holds no innerHTML anywhere.
constexpr std::string_view kPage = R"ZQPAGE(<!DOCTYPE html>
<html lang="pt-BR">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, maximum-scale=1, user-scalable=no, viewport-fit=cover">
<meta name="mobile-web-app-capable" content="yes">
<meta name="apple-mobile-web-app-capable" content="yes">
<meta name="apple-mobile-web-app-status-bar-style" content="black-translucent">
<meta name="theme-color" content="#1d2531">
<link rel="manifest" href="/manifest.webmanifest">
<title>Ostrel Remote</title>
<style>
[hidden]{display:none!important}
*{box-sizing:border-box;-webkit-tap-highlight-color:transparent}
html,body{margin:0;background:#161d27;color:#f2f6fa;font-family:system-ui,-apple-system,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;font-size:16px}
body{padding:calc(10px + env(safe-area-inset-top)) calc(12px + env(safe-area-inset-right)) calc(14px + env(safe-area-inset-bottom)) calc(12px + env(safe-area-inset-left));-webkit-user-select:none;user-select:none;-webkit-touch-callout:none}
h1{color:#e8c341;font-size:15px;letter-spacing:2px;margin:2px 0 8px}
.cap{color:#aebac6;font-size:12px;text-transform:uppercase;letter-spacing:1px;margin:12px 0 6px}
button{min-height:52px;padding:0 10px;background:#16375e;color:#f2f6fa;border:1px solid #2e6da8;border-radius:8px;font-family:inherit;font-size:15px;font-weight:600;touch-action:manipulation;transition:background .05s,border-color .05s,box-shadow .05s,transform .05s}
button.on{background:#2e86c1;border-color:#5bc2f0}
button.press{background:#3ea0e0;border-color:#8fd4ff;box-shadow:0 0 14px rgba(62,160,224,.7);transform:scale(.97)}
button:disabled{opacity:.35}
button.verde{background:#0f3a24;border-color:#1c7a4a}
.row{display:flex;flex-wrap:wrap;gap:8px;margin:8px 0}
.row button{flex:1 1 0;min-width:60px}
.duo{display:grid;grid-template-columns:1fr 1fr;gap:8px;margin:10px 0}
.tri3{display:grid;grid-template-columns:1fr 1.4fr 1fr;gap:8px;align-items:center}
#pad{display:grid;grid-template-columns:repeat(3,1fr);grid-template-rows:repeat(3,1fr);gap:6px;height:190px;padding:6px;margin:12px 0;background:#12171f;border-radius:10px;transition:opacity .2s}
#pad button{min-height:0;height:100%;display:flex;align-items:center;justify-content:center}
.seta{width:0;height:0;border:16px solid transparent}
.seta.u{border-top:0;border-bottom:24px solid #f2f6fa}
.seta.d{border-bottom:0;border-top:24px solid #f2f6fa}
.seta.l{border-left:0;border-right:24px solid #f2f6fa}
.seta.r{border-right:0;border-left:24px solid #f2f6fa}
input{-webkit-user-select:text;user-select:text;font-family:inherit}
input[type=number],#cod{width:100%;color:#f2f6fa;background:#12314f;border:1px solid #2e6da8;border-radius:8px;text-align:center}
input[type=number]{height:46px;font-size:19px}
label{display:flex;align-items:center;gap:8px;color:#aebac6;font-size:12px}
#cod{height:64px;font-size:34px;letter-spacing:10px;margin:6px 0 10px}
#bok{width:100%}
#curva{width:100%;height:36px;margin:0 0 6px;accent-color:#2e86c1}
.err{color:#f08a6a}
#lerr{min-height:22px;margin-top:10px}
#camst{font-size:17px;font-weight:700;background:#2a3340;padding:14px 10px;border-radius:8px;text-align:center;overflow-wrap:anywhere}
#camst.ok{background:#0f3a24;color:#7ee2a8}
#camst.mid{background:#3a3417;color:#f0d572}
#camst.bad{background:#3a1a17;color:#f0947e}
#camimg{display:block;width:100%;min-height:120px;margin:10px 0;background:#000;border-radius:8px;object-fit:contain}
#cambar{height:14px;background:#12171f;border-radius:7px;overflow:hidden}
#camnit{height:100%;width:0;background:#3ea0e0}
#bcamsai{width:100%;margin-top:12px}
#st{min-height:20px;margin:12px 0 4px;color:#aebac6;font-size:14px;white-space:pre-wrap}
#st.err{color:#f08a6a}
footer{margin-top:10px;color:#5f6d7c;font-size:11px}
</style>
</head>
<body>
<h1>OSTREL REMOTE</h1>
<section id="login" hidden>
<div class="cap">Codigo que aparece no Ostrel Dareda</div>
<input id="cod" type="text" inputmode="numeric" pattern="[0-9]*" maxlength="6" placeholder="000000" autocomplete="off">
<button id="bok">CONECTAR</button>
<div id="lerr" class="err"></div>
</section>
<section id="app" hidden>
<div id="alvo" class="row" hidden></div>
<div id="sub" class="row" hidden></div>
<div class="cap">Pontos</div>
<div id="pts" class="row"></div>
<div class="duo"><button id="bnovo">+ NOVO PONTO</button><button id="bdel">APAGAR</button></div>
<div id="pad">
<span></span><button data-d="u"><i class="seta u"></i></button><span></span>
<button data-d="l"><i class="seta l"></i></button><button id="passo">FINO</button><button data-d="r"><i class="seta r"></i></button>
<span></span><button data-d="d"><i class="seta d"></i></button><span></span>
</div>
<div class="duo"><label>X<input id="nx" type="number" step="0.001" inputmode="decimal"></label><label>Y<input id="ny" type="number" step="0.001" inputmode="decimal"></label></div>
<div class="cap">Curva</div>
<input id="curva" type="range" min="-1000" max="1000" step="1" value="0">
<div class="tri3"><button id="cm">-0.01</button><input id="nc" type="number" step="0.001" inputmode="decimal"><button id="cp">+0.01</button></div>
<div class="duo"><button id="bundo">DESFAZER</button><button id="bgrid">GRADIL</button></div>
<div id="lcam" class="row" hidden><button id="bcam" class="verde">CAMERA</button></div>
</section>
<section id="cam" hidden>
<div id="camst">--</div>
<img id="camimg" alt="">
<div id="cambar"><div id="camnit"></div></div>
<div id="camnitxt" class="cap">nitidez</div>
<button id="bcamsai">VOLTAR</button>
</section>
<div id="st">conectando...</div>
<footer>pagina de __ZQPG__</footer>
<script>
(function () {
"use strict";
function $(id) { return document.getElementById(id); }

var RECUSADO = "Código recusado pelo Ostrel.";
var SEM_CONTATO = "Sem contato com o Ostrel. A rede pode separar os aparelhos.";
var SEP = "  \u00b7  ";

var code = "";
var grosso = false;
var S = null;          // the last state document
var falhas = 0;        // consecutive failed requests
var conectado = false;
var camAberta = false;
var camTimer = null;
var camS = null;       // the last state of the calibration program
var pollAndando = false;
var erroTxt = "";      // a refused command, shown for a few seconds
var erroAte = 0;

// The calibration program answers on port 7424 of the same computer.
var base = location.port === "7424" ? "" : location.protocol + "//" + location.hostname + ":7424";

function q(c) { return "?c=" + encodeURIComponent(c); }
function guardar() { try { localStorage.setItem("zqcode", code); } catch (e) {} }

function status(texto, erro) {
  var st = $("st");
  st.textContent = texto;
  st.className = erro ? "err" : "";
}

function mostrarLogin(msg) {
  // A held arrow would go on posting the refused code, and a few of those
  // hold this phone's address off.
  pararSeta();
  fecharCam();
  conectado = false;
  $("app").hidden = true;
  $("login").hidden = false;
  $("lerr").textContent = msg;
  status("", false);
}

function marcarConectado() {
  conectado = true;
  $("login").hidden = true;
  if (!camAberta) $("app").hidden = false;
  guardar();
}

function falhou() {
  falhas++;
  if (falhas > 3) status(SEM_CONTATO, true);
}

// A reply that is neither success nor a refused code: the server did not take
// what was asked (a full queue, a bad command, too many wrong codes).
function recusado(r) {
  erroTxt = r.status === 429 ? "Tentativas demais. Espere um minuto e tente de novo."
                             : "O Ostrel nao aceitou o comando (erro " + r.status + ").";
  erroAte = Date.now() + 3000;
  status(erroTxt, true);
}

function poll() {
  if (!code || pollAndando) return;
  pollAndando = true;
  var ctl = window.AbortController ? new AbortController() : null;
  var limite = ctl ? setTimeout(function () { ctl.abort(); }, 3000) : 0;
  fetch("/estado" + q(code), { cache: "no-store", signal: ctl ? ctl.signal : undefined })
    .then(function (r) {
      if (r.status === 403) { mostrarLogin(RECUSADO); return; }
      if (r.status === 429) { recusado(r); return; }
      if (!r.ok) throw new Error("estado " + r.status);
      return r.json().then(function (j) {
        if (!j || typeof j !== "object") throw new Error("estado");
        S = j;
        falhas = 0;
        marcarConectado();
        redraw();
      });
    })
    .catch(falhou)
    .then(function () { clearTimeout(limite); pollAndando = false; });
}

function enviar(acao, campos) {
  var o = { acao: acao, grosso: grosso };
  if (campos) for (var k in campos) o[k] = campos[k];
  fetch("/cmd" + q(code), { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(o) })
    .then(function (r) {
      if (r.status === 403) { mostrarLogin(RECUSADO); return; }
      falhas = 0;
      if (!r.ok) recusado(r);
    })
    .catch(falhou);
}

function num(v) { v = Number(v); return isFinite(v) ? v : 0; }
function clamp(v, a, b) { return v < a ? a : v > b ? b : v; }
function mostrarNum(id, v) {
  var el = $(id);
  if (document.activeElement !== el) el.value = num(v).toFixed(3);
}

// A row of buttons, rebuilt only when its names change, so that a tap is
// never lost to a poll that replaces the button under the finger.
function linha(id, nomes, atual, aoTocar) {
  var el = $(id);
  var chave = JSON.stringify(nomes);
  if (el.getAttribute("data-k") !== chave) {
    while (el.firstChild) el.removeChild(el.firstChild);
    nomes.forEach(function (nome, i) {
      var b = document.createElement("button");
      b.textContent = String(nome);
      b.addEventListener("click", function () { aoTocar(i); });
      el.appendChild(b);
    });
    el.setAttribute("data-k", chave);
  }
  for (var i = 0; i < el.children.length; i++) el.children[i].classList.toggle("on", i === atual);
}

function lista(v) { return Array.isArray(v) ? v : []; }

function redraw() {
  if (camAberta || !S) return;
  mostrarNum("nx", S.x);
  mostrarNum("ny", S.y);
  mostrarNum("nc", S.curva);

  var alvos = lista(S.alvos), subs = lista(S.subs);
  $("alvo").hidden = alvos.length <= 1;
  linha("alvo", alvos, S.alvo | 0, function (i) { enviar("alvo", { i: i }); });
  $("sub").hidden = subs.length <= 1;
  linha("sub", subs, S.sub | 0, function (i) { enviar("sub", { i: i }); });

  var motivo = typeof S.motivo === "string" ? S.motivo : "";
  var n = motivo ? 0 : Math.max(0, S.pontos | 0);
  var nomes = [];
  for (var i = 0; i < n; i++) nomes.push("P" + (i + 1));
  linha("pts", nomes, S.ponto | 0, function (i) {
    enviar("sel", { i: i });
    S.ponto = i;
    redraw();
  });

  $("bdel").disabled = (S.pontos | 0) <= 4;
  $("bundo").disabled = !S.undo;
  $("bgrid").classList.toggle("on", !!S.gradil);

  var curva = $("curva");
  if (document.activeElement !== curva) curva.value = Math.round(num(S.curva) * 1000);

  if (motivo) {
    $("pad").style.opacity = "0.3";
    status(motivo, true);
  } else {
    $("pad").style.opacity = "1";
    if (Date.now() < erroAte) status(erroTxt, true);
    else status(String(S.nome || "") + SEP + (S.pontos | 0) + " pontos" + SEP + "ponto " + ((S.ponto | 0) + 1), false);
  }
}

// --- the pad: a press sends at once and again every 70 ms until release
var repete = null;
function pararSeta() { if (repete) { clearInterval(repete); repete = null; } }
var passos = { u: [0, 1], d: [0, -1], l: [-1, 0], r: [1, 0] };
Array.prototype.forEach.call(document.querySelectorAll("#pad button[data-d]"), function (b) {
  var d = passos[b.getAttribute("data-d")];
  function iniciar(e) {
    if (e.type === "touchstart") e.preventDefault();
    if (e.type === "mousedown" && e.button !== 0) return;
    pararSeta();
    enviar("mover", { x: d[0], y: d[1] });
    repete = setInterval(function () { enviar("mover", { x: d[0], y: d[1] }); }, 70);
  }
  b.addEventListener("touchstart", iniciar, { passive: false });
  b.addEventListener("mousedown", iniciar);
  ["touchend", "touchcancel", "mouseup", "mouseleave"].forEach(function (t) { b.addEventListener(t, pararSeta); });
});
document.addEventListener("mouseup", pararSeta);

$("passo").addEventListener("click", function () {
  grosso = !grosso;
  this.textContent = grosso ? "GROSSO" : "FINO";
  this.classList.toggle("on", grosso);
});
$("bnovo").addEventListener("click", function () { enviar("novo"); });
$("bdel").addEventListener("click", function () { enviar("apagar"); });
$("bundo").addEventListener("click", function () { enviar("undo"); });
$("bgrid").addEventListener("click", function () { enviar("gradil"); });

function mandarCurva(v) {
  v = Math.round(clamp(v, -1, 1) * 1000) / 1000;
  $("nc").value = v.toFixed(3);
  $("curva").value = Math.round(v * 1000);
  enviar("curva", { v: v });
}
$("curva").addEventListener("input", function () {
  var v = Number(this.value) / 1000;
  $("nc").value = v.toFixed(3);
  enviar("curva", { v: v });
});
$("nc").addEventListener("change", function () {
  var v = parseFloat(this.value);
  mandarCurva(isFinite(v) ? v : 0);
});
function valorNc() { var v = parseFloat($("nc").value); return isFinite(v) ? v : 0; }
$("cm").addEventListener("click", function () { mandarCurva(valorNc() - 0.01); });
$("cp").addEventListener("click", function () { mandarCurva(valorNc() + 0.01); });

function mandarPos() {
  var x = parseFloat($("nx").value), y = parseFloat($("ny").value);
  if (isFinite(x) && isFinite(y)) enviar("pos", { x: x, y: y });
}
$("nx").addEventListener("change", mandarPos);
$("ny").addEventListener("change", mandarPos);

// Every button under a finger or the mouse looks pressed until release.
function apertar(e) {
  var b = e.target.closest ? e.target.closest("button") : null;
  if (b && !b.disabled) b.classList.add("press");
}
function soltar() {
  Array.prototype.forEach.call(document.querySelectorAll("button.press"), function (b) { b.classList.remove("press"); });
}
document.addEventListener("touchstart", apertar, { passive: true });
document.addEventListener("mousedown", apertar);
["touchend", "touchcancel", "mouseup"].forEach(function (t) { document.addEventListener(t, soltar); });

// --- login
function entrar() {
  var v = $("cod").value.trim();
  if (v.length < 6) { $("lerr").textContent = "Digite os 6 numeros."; return; }
  code = v;
  $("lerr").textContent = "";
  poll();
}
$("bok").addEventListener("click", entrar);
$("cod").addEventListener("keydown", function (e) { if (e.key === "Enter") entrar(); });

// --- camera view of the calibration program
function checarCam() {
  if (!code) return;
  fetch(base + "/estado" + q(code), { cache: "no-store" })
    .then(function (r) { if (!r.ok) throw new Error("cam"); return r.json(); })
    .then(function (j) { camS = j && typeof j === "object" ? j : null; }, function () { camS = null; })
    .then(function () {
      var tem = !!camS && camS.cam === true;
      $("lcam").hidden = !tem;
      if (camAberta) { if (tem) desenharCam(); else fecharCam(); }
    });
}

function carregarFoto() { $("camimg").src = base + "/cam.jpg" + q(code) + "&t=" + Date.now(); }

function abrirCam() {
  camAberta = true;
  $("app").hidden = true;
  $("cam").hidden = false;
  desenharCam();
  carregarFoto();
  camTimer = setInterval(carregarFoto, 350);
}

function fecharCam() {
  if (camTimer) { clearInterval(camTimer); camTimer = null; }
  var estava = camAberta;
  camAberta = false;
  $("cam").hidden = true;
  $("camimg").removeAttribute("src");
  if (estava && conectado) { $("app").hidden = false; redraw(); }
}

function desenharCam() {
  var st = $("camst"), img = $("camimg"), bar = $("cambar"), txt = $("camnitxt");
  if (!camS || !camS.camok) {
    st.className = "bad";
    st.textContent = "ABRA A ETAPA CAMERA NO OSTREL CALIBRATION";
    img.style.opacity = bar.style.opacity = "0.25";
    txt.textContent = "sem imagem";
    return;
  }
  img.style.opacity = bar.style.opacity = "1";
  var cq = num(camS.camq);
  var nivel = cq >= 75 ? "ok" : cq >= 50 ? "mid" : "bad";
  st.className = nivel;
  var aviso = camS.camaviso;
  if (typeof aviso === "string" && aviso !== "") st.textContent = aviso;
  else st.textContent = (nivel === "ok" ? "PODE LER — " : nivel === "mid" ? "DA PRA MELHORAR — " : "NAO VAI LER — ") + Math.round(cq) + "%";
  var n = Math.round(clamp(num(camS.camnit), 0, 100));
  $("camnit").style.width = n + "%";
  txt.textContent = "NITIDEZ " + n + "%" + " — gire o foco ate o numero parar de subir";
}

$("bcam").addEventListener("click", abrirCam);
$("bcamsai").addEventListener("click", fecharCam);

// --- start
var h = new URLSearchParams(location.hash.replace(/^#/, ""));
code = h.get("code") || "";
if (!code) { try { code = localStorage.getItem("zqcode") || ""; } catch (e) {} }
if (code) {
  guardar();
  poll();
  checarCam();
} else {
  mostrarLogin("");
}
if ("serviceWorker" in navigator) navigator.serviceWorker.register("/sw.js").catch(function () {});

// Polls while connected, and also while a known code still waits for its first
// answer, so that an app opened out of the network's reach connects by itself.
setInterval(function () { if (conectado || (code && $("login").hidden)) poll(); }, 400);
setInterval(function () { if (conectado) checarCam(); }, 1200);
})();
</script>
</body>
</html>
)ZQPAGE";

constexpr std::string_view kManifest = R"ZQMAN({
  "name": "Ostrel Remote",
  "short_name": "Ostrel",
  "display": "standalone",
  "background_color": "#161d27",
  "theme_color": "#1d2531",
  "start_url": "/",
  "orientation": "any"
}
)ZQMAN";

// Only the page itself is cached, so that the installed app still opens when
// the computer cannot be reached; the state, the commands, the manifest and
// the worker always go to the network.
constexpr std::string_view kServiceWorker = R"ZQSW("use strict";
var CACHE = "zq-__ZQV__";

self.addEventListener("install", function (e) {
  self.skipWaiting();
  e.waitUntil(caches.open(CACHE).then(function (c) {
    return c.add(new Request("/", { cache: "no-store" }));
  }).catch(function () {}));
});

self.addEventListener("activate", function (e) {
  e.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (n) { return n !== CACHE; }).map(function (n) { return caches.delete(n); }));
  }).then(function () { return self.clients.claim(); }));
});

self.addEventListener("fetch", function (e) {
  if (e.request.method !== "GET") return;
  var url = new URL(e.request.url);
  if (url.origin !== self.location.origin || url.pathname !== "/") return;
  e.respondWith(fetch("/", { cache: "no-store" }).then(function (r) {
    if (!r.ok) return r;
    var copy = r.clone();
    return caches.open(CACHE).then(function (c) { return c.put("/", copy); })
      .catch(function () {})
      .then(function () { return r; });
  }, function () {
    return caches.match("/").then(function (cached) {
      return cached || new Response("sem contato", { status: 503, headers: { "Content-Type": "text/plain; charset=utf-8" } });
    });
  }));
});
)ZQSW";

constexpr std::array<WebAppFile, 3> kFiles{{
    {"/", "text/html; charset=utf-8", kPage, true},
    {"/manifest.webmanifest", "application/manifest+json", kManifest, false},
    {"/sw.js", "application/javascript", kServiceWorker, true},
}};

}  // namespace

const WebAppFile* FindWebAppFile(std::string_view route) {
    for (const WebAppFile& f : kFiles)
        if (f.route == route) return &f;
    return nullptr;
}

std::string_view WebAppPage() { return kPage; }
std::string_view WebAppManifest() { return kManifest; }
std::string_view WebAppServiceWorker() { return kServiceWorker; }
