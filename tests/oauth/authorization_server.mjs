// An OAuth 2.0 authorization server for the mail plug-in's tests, on loopback
// over HTTPS: the certified oidc-provider with its development sign-in and
// consent pages, PKCE required, refresh tokens, introspection and
// revocation. Everything it needs comes from one JSON file written by
// tests/harness/oauth_peers.py (AuthorizationServer); it prints "listening"
// once the port accepts connections.
//
//   node authorization_server.mjs CONFIG.json
//
// Beside the standard endpoints it answers two of the tests' own, only with
// the configuration's admin key in the X-Test-Admin header:
//   POST /test/revoke  (form: account=LOGIN)  ends every grant of that account
//   GET  /test/events                         what the server saw, as JSON lines
import { readFileSync, appendFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { timingSafeEqual } from 'node:crypto';
import * as querystring from 'node:querystring';

import Provider from 'oidc-provider';

const config = JSON.parse(readFileSync(process.argv[2], 'utf8'));

// The record of what came in, one JSON object a line, for the tests to read.
function record(event) {
  appendFileSync(config.events_path, `${JSON.stringify({ at: Date.now() / 1000, ...event })}\n`);
}

function sameSecret(given, expected) {
  const a = Buffer.from(String(given ?? ''));
  const b = Buffer.from(String(expected));
  return a.length === b.length && timingSafeEqual(a, b);
}

const usersByLogin = new Map(config.users.map((user) => [user.login.toLowerCase(), user]));

// In memory like oidc-provider's own development store, but one that can be
// walked, so that a test can end every grant of an account.
const store = new Map();
const grantsOf = new Map(); // grant id -> set of store keys of its tokens

class TestStore {
  constructor(model) { this.model = model; }

  key(id) { return `${this.model}:${id}`; }

  async upsert(id, payload, expiresIn) {
    const key = this.key(id);
    store.set(key, { payload, expires: expiresIn ? Date.now() + expiresIn * 1000 : undefined });
    if (payload.grantId) {
      if (!grantsOf.has(payload.grantId)) grantsOf.set(payload.grantId, new Set());
      grantsOf.get(payload.grantId).add(key);
    }
    if (payload.uid) store.set(`${this.model}:uid:${payload.uid}`, { alias: id });
    if (payload.userCode) store.set(`${this.model}:userCode:${payload.userCode}`, { alias: id });
  }

  live(key) {
    const entry = store.get(key);
    if (!entry) return undefined;
    if (entry.expires !== undefined && entry.expires < Date.now()) {
      store.delete(key);
      return undefined;
    }
    return entry;
  }

  async find(id) { return this.live(this.key(id))?.payload; }

  async findByUid(uid) {
    const alias = this.live(`${this.model}:uid:${uid}`)?.alias;
    return alias === undefined ? undefined : this.find(alias);
  }

  async findByUserCode(userCode) {
    const alias = this.live(`${this.model}:userCode:${userCode}`)?.alias;
    return alias === undefined ? undefined : this.find(alias);
  }

  async consume(id) {
    const entry = this.live(this.key(id));
    if (entry) entry.payload.consumed = Math.floor(Date.now() / 1000);
  }

  async destroy(id) { store.delete(this.key(id)); }

  async revokeByGrantId(grantId) {
    for (const key of grantsOf.get(grantId) ?? []) store.delete(key);
    grantsOf.delete(grantId);
  }
}

// Ends every grant of the account: its codes, access and refresh tokens go.
function revokeAccount(accountId) {
  let ended = 0;
  for (const [key, entry] of [...store.entries()]) {
    if (!key.startsWith('Grant:') || entry.payload?.accountId !== accountId) continue;
    const grantId = key.slice('Grant:'.length);
    for (const tokenKey of grantsOf.get(grantId) ?? []) store.delete(tokenKey);
    grantsOf.delete(grantId);
    store.delete(key);
    ended += 1;
  }
  return ended;
}

const mailScopes = config.scopes;
const clients = config.clients.map((client) => ({
  client_id: client.client_id,
  ...(client.client_secret
    ? { client_secret: client.client_secret, token_endpoint_auth_method: 'client_secret_post' }
    : { token_endpoint_auth_method: 'none' }),
  application_type: 'native',
  redirect_uris: client.redirect_uris,
  grant_types: ['authorization_code', 'refresh_token'],
  response_types: ['code'],
}));
// The mail server asks about tokens as a client of its own (HTTP basic).
clients.push({
  client_id: config.introspection_client.client_id,
  client_secret: config.introspection_client.client_secret,
  token_endpoint_auth_method: 'client_secret_basic',
  grant_types: [],
  response_types: [],
  redirect_uris: [],
});

const provider = new Provider(config.issuer, {
  adapter: TestStore,
  clients,
  async findAccount(ctx, id) {
    const user = usersByLogin.get(String(id).toLowerCase());
    if (!user) return undefined;
    return {
      accountId: user.login,
      async claims() { return { sub: user.login, email: user.email, email_verified: true }; },
    };
  },
  claims: { openid: ['sub'], email: ['email', 'email_verified'] },
  scopes: ['openid', 'offline_access', 'email'],
  features: {
    devInteractions: { enabled: true },
    introspection: { enabled: true },
    revocation: { enabled: true },
    // Every mail scope belongs to one resource, the mail servers, whether or
    // not the request names it: providers take bare scope strings.
    resourceIndicators: {
      enabled: true,
      defaultResource: () => config.mail_resource,
      getResourceServerInfo: () => ({
        scope: mailScopes.join(' '),
        accessTokenFormat: 'opaque',
        accessTokenTTL: config.access_token_ttl,
      }),
      useGrantedResource: () => true,
    },
  },
  pkce: { required: () => true },
  // Refresh tokens whether or not offline_access came with prompt=consent:
  // Microsoft and Google hand them out without it.
  issueRefreshToken: (ctx, client) => client.grantTypeAllowed('refresh_token'),
  rotateRefreshToken: () => config.rotate_refresh_token,
  // Dovecot compares the user it was given with this claim.
  extraTokenClaims: (ctx, token) => {
    const user = token.accountId && usersByLogin.get(token.accountId.toLowerCase());
    return user ? { username: user.email } : undefined;
  },
  ttl: {
    AccessToken: config.access_token_ttl,
    AuthorizationCode: 120,
    RefreshToken: config.refresh_token_ttl,
    Grant: config.refresh_token_ttl,
    Interaction: 600,
    Session: 600,
  },
  cookies: { keys: [config.cookie_key] },
  // No keys of our own: the mail client gets opaque tokens only, and the
  // development key signs nothing it reads.
});
provider.proxy = false;

// What the tests may ask to read back: the parameters of each authorization
// and token request, and which tokens were issued (so that a test can look
// for them where they must not be).
const SEEN = ['client_id', 'redirect_uri', 'response_type', 'scope', 'state', 'code_challenge',
  'code_challenge_method', 'grant_type', 'code', 'code_verifier', 'refresh_token', 'login_hint',
  'token'];

function picked(params) {
  const out = {};
  for (const name of SEEN) if (params?.[name] !== undefined) out[name] = params[name];
  return out;
}

async function readForm(req) {
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > 16 * 1024) throw new Error('form too large');
    chunks.push(chunk);
  }
  return Buffer.concat(chunks).toString('utf8');
}

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

// The development sign-in page takes any name and password; ours must be
// right. A wrong pair gets the form again with the reason, as a provider does.
function wrongPasswordPage(path, login) {
  return `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Sign-in</title></head><body>
<h1>Sign-in</h1>
<p class="error" id="sign-in-error">Wrong user name or password.</p>
<form autocomplete="off" action="${escapeHtml(path)}" method="post">
  <input type="hidden" name="prompt" value="login"/>
  <input required type="text" name="login" value="${escapeHtml(login)}">
  <input required type="password" name="password" placeholder="and password" autofocus="on">
  <button type="submit" class="login login-submit">Sign-in</button>
</form>
<a href="${escapeHtml(path)}/abort">[ Cancel ]</a>
</body></html>`;
}

provider.use(async (ctx, next) => {
  if (ctx.path.startsWith('/test/')) {
    if (!sameSecret(ctx.get('X-Test-Admin'), config.admin_key)) {
      ctx.status = 403;
      ctx.body = 'forbidden';
      return;
    }
    if (ctx.method === 'POST' && ctx.path === '/test/revoke') {
      const form = querystring.parse(await readForm(ctx.req));
      const user = usersByLogin.get(String(form.account ?? '').toLowerCase());
      const ended = user ? revokeAccount(user.login) : 0;
      record({ kind: 'revoke', account: form.account, grants: ended });
      ctx.body = { grants: ended };
      return;
    }
    if (ctx.method === 'GET' && ctx.path === '/test/events') {
      ctx.type = 'text/plain';
      ctx.body = readFileSync(config.events_path, 'utf8');
      return;
    }
    ctx.status = 404;
    return;
  }

  const submit = ctx.method === 'POST' && /^\/interaction\/[^/]+$/.test(ctx.path);
  if (submit && ctx.is('application/x-www-form-urlencoded')) {
    const raw = await readForm(ctx.req);
    const form = querystring.parse(raw);
    if (form.prompt === 'login') {
      const user = usersByLogin.get(String(form.login ?? '').toLowerCase());
      const ok = user !== undefined && sameSecret(form.password, user.password);
      record({ kind: 'login', login: form.login, ok });
      if (!ok) {
        ctx.type = 'html';
        ctx.body = wrongPasswordPage(ctx.path, form.login ?? '');
        return;
      }
      // The account is known by its login as findAccount has it.
      form.login = user.login;
    }
    // oidc-provider reads an already read body from here.
    ctx.req.body = querystring.stringify(form);
  }

  await next();

  if (ctx.path === '/auth' || ctx.path === '/token' || ctx.path === '/token/revocation') {
    const params = ctx.path === '/auth' ? ctx.query : ctx.oidc?.body;
    const event = { kind: ctx.path.slice(1).replace('/', '_'), status: ctx.status, params: picked(params) };
    if (ctx.path === '/auth' && ctx.status >= 300 && ctx.status < 400) event.location = ctx.response.get('Location');
    if (ctx.body && typeof ctx.body === 'object' && !Buffer.isBuffer(ctx.body) && typeof ctx.body.pipe !== 'function') {
      const { error, error_description: description, access_token: access, refresh_token: refresh, expires_in: expires, scope } = ctx.body;
      Object.assign(event, { error, error_description: description, access_token: access, refresh_token: refresh, expires_in: expires, scope });
    }
    record(event);
  } else if (ctx.path === '/token/introspection') {
    record({ kind: 'introspection', status: ctx.status, active: ctx.body?.active === true, username: ctx.body?.username });
  } else if (/^\/auth\/[^/]+$/.test(ctx.path) && ctx.status >= 300 && ctx.status < 400) {
    // The resumed authorization: where the browser goes back to the client.
    record({ kind: 'auth_resume', status: ctx.status, location: ctx.response.get('Location') });
  }
});

provider.on('server_error', (ctx, error) => record({ kind: 'server_error', message: String(error?.stack ?? error) }));

const server = createServer({
  cert: readFileSync(config.cert_path),
  key: readFileSync(config.key_path),
  minVersion: 'TLSv1.2',
}, provider.callback());
server.listen(config.port, config.host, () => {
  process.stdout.write('listening\n');
});

// Nothing is kept: the harness's stop ends it at once, even with a mail
// server's connection still open.
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => process.exit(0));
}
