// The user's browser for the sign-in tests: opens an authorization address
// in Debian's chromium (headless, through playwright-core), does on the
// authorization server's pages what the plan says, lets the redirect go to
// the program's loopback listener and writes down what happened.
//
//   node browser.mjs [--plan PLAN.json] ADDRESS
//
// Wine's winebrowser starts it (through the wrapper tests/oauth/browser,
// which tests/harness/oauth_peers.py registers) with the whole address. The
// plan comes from --plan or else from the file VELMORA_BROWSER_PLAN names:
//   login, password   what to type into the sign-in form
//   action            "sign-in" (default), "wrong-password" (types
//                     wrong_password, reads the refusal, then cancels),
//                     "cancel" (cancels on the sign-in page), "deny" (signs
//                     in, then cancels on the consent page)
//   redirect          "follow" (default), "wrong-state" (the redirect
//                     reaches the listener with another state), "twice"
//                     (after the redirect the same address is asked again)
//   record_path       where the record (JSON) is written
//   timeout_ms        for each page (default 20000)
//   trusted_spki      base64 SHA-256 of the public keys to trust (the test
//                     server's certificate), for this browser only
//   chromium          the browser's path (default: chromium on PATH)
// The record: steps taken, the redirect address and its answer, the final
// address and page text, and an error if something went wrong. The record
// is written when the browser is done, through a temporary name, so a
// reader that sees the file sees all of it; while it runs, RECORD.pid holds
// its process id.
import {
  accessSync, constants, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';

import { chromium } from 'playwright-core';

function parseArguments(argv) {
  let planPath = process.env.VELMORA_BROWSER_PLAN;
  let address;
  for (let i = 0; i < argv.length; i += 1) {
    if (argv[i] === '--plan') {
      planPath = argv[i + 1];
      i += 1;
    } else {
      address = argv[i];
    }
  }
  if (!address) throw new Error('usage: browser.mjs [--plan PLAN.json] ADDRESS');
  if (!planPath) throw new Error('no plan: give --plan or set VELMORA_BROWSER_PLAN');
  return { address, plan: JSON.parse(readFileSync(planPath, 'utf8')) };
}

// Users' browsers may live elsewhere: a plan may name one; else the first
// chromium on PATH.
function findChromium(plan) {
  if (plan.chromium) return plan.chromium;
  for (const folder of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const path = join(folder, name);
      try {
        accessSync(path, constants.X_OK);
        return path;
      } catch {
        // not here
      }
    }
  }
  throw new Error('no chromium on PATH');
}

function isLoopbackHttp(url) {
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'http:' && ['127.0.0.1', 'localhost', '[::1]'].includes(parsed.hostname);
  } catch {
    return false;
  }
}

function isLoopback(url) {
  try {
    return ['127.0.0.1', 'localhost', '[::1]'].includes(new URL(url).hostname);
  } catch {
    return false;
  }
}

function otherState(url) {
  const parsed = new URL(url);
  parsed.searchParams.set('state', `${parsed.searchParams.get('state') ?? ''}-changed`);
  return parsed.toString();
}

async function pageText(page) {
  try {
    return (await page.innerText('body', { timeout: 2000 })).trim();
  } catch {
    return '';
  }
}

async function main() {
  const { address, plan } = parseArguments(process.argv.slice(2));
  const record = { address, plan: { ...plan, password: undefined, wrong_password: undefined }, steps: [] };
  const timeout = plan.timeout_ms ?? 20000;
  const action = plan.action ?? 'sign-in';
  const redirect = plan.redirect ?? 'follow';
  const profile = mkdtempSync(join(tmpdir(), 'velmora-browser-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  // The test server is trusted by its key alone, for this browser only.
  if (plan.trusted_spki?.length) args.push(`--ignore-certificate-errors-spki-list=${plan.trusted_spki.join(',')}`);
  let context;
  // A test that ends before the browser does stops it by the id it finds
  // beside the record; the browser and its profile go with it.
  const pidPath = plan.record_path ? `${plan.record_path}.pid` : undefined;
  if (pidPath) writeFileSync(pidPath, `${process.pid}\n`);
  process.on('SIGTERM', async () => {
    if (context) await context.close().catch(() => {});
    rmSync(profile, { recursive: true, force: true });
    if (pidPath) rmSync(pidPath, { force: true });
    process.exit(143);
  });
  try {
    context = await chromium.launchPersistentContext(profile, {
      handleSIGTERM: false,
      executablePath: findChromium(plan),
      headless: true,
      args,
      // Chromium will not start as root with its sandbox (playwright then
      // passes --no-sandbox); users never run as root and keep it.
      chromiumSandbox: process.getuid?.() !== 0,
    });
    const page = context.pages()[0] ?? await context.newPage();
    page.setDefaultTimeout(timeout);

    // Nothing leaves loopback (the pages ask for a web font), and the
    // redirect to the program is watched and, if the plan says so, sent with
    // another state. Chromium's own interception sees each hop of a redirect
    // (playwright's routes do not), so it is used directly.
    const session = await context.newCDPSession(page);
    session.on('Fetch.requestPaused', async ({ requestId, request, resourceType }) => {
      try {
        if (!isLoopback(request.url)) {
          await session.send('Fetch.failRequest', { requestId, errorReason: 'BlockedByClient' });
          return;
        }
        if (record.redirect_url === undefined && resourceType === 'Document' && isLoopbackHttp(request.url)) {
          record.redirect_url = request.url;
          if (redirect === 'wrong-state') {
            record.sent_redirect_url = otherState(request.url);
            await session.send('Fetch.continueRequest', { requestId, url: record.sent_redirect_url });
            return;
          }
        }
        await session.send('Fetch.continueRequest', { requestId });
      } catch {
        // the page went away meanwhile
      }
    });
    await session.send('Fetch.enable', { patterns: [{ urlPattern: '*', requestStage: 'Request' }] });
    page.on('response', (response) => {
      if (record.redirect_status === undefined && record.redirect_url !== undefined
          && [record.redirect_url, record.sent_redirect_url].includes(response.url())) {
        record.redirect_status = response.status();
      }
    });

    try {
      await page.goto(address, { waitUntil: 'load' });
    } catch (error) {
      record.steps.push({ step: 'open', error: String(error.message ?? error) });
    }

    let wrongTried = false;
    for (let step = 0; step < 8 && record.redirect_url === undefined; step += 1) {
      const url = page.url();
      const loginForm = page.locator('form:has(input[name="prompt"][value="login"])');
      const consentForm = page.locator('form:has(input[name="prompt"][value="consent"])');
      const cancel = page.locator('a', { hasText: '[ Cancel ]' });
      const refusal = page.locator('#sign-in-error');
      let taken;
      if (await refusal.count()) {
        record.refusal = (await refusal.innerText()).trim();
        taken = 'cancel-after-refusal';
        await Promise.all([page.waitForNavigation({ waitUntil: 'load' }).catch(() => {}), cancel.first().click()]);
      } else if (await loginForm.count()) {
        if (action === 'cancel') {
          taken = 'cancel-sign-in';
          await Promise.all([page.waitForNavigation({ waitUntil: 'load' }).catch(() => {}), cancel.first().click()]);
        } else {
          const wrong = action === 'wrong-password' && !wrongTried;
          wrongTried = wrongTried || wrong;
          taken = wrong ? 'sign-in-wrong-password' : 'sign-in';
          await loginForm.locator('input[name="login"]').fill(plan.login ?? '');
          await loginForm.locator('input[name="password"]').fill(
            wrong ? (plan.wrong_password ?? 'not-the-password') : (plan.password ?? ''));
          await Promise.all([page.waitForNavigation({ waitUntil: 'load' }).catch(() => {}),
            loginForm.locator('button[type="submit"]').click()]);
        }
      } else if (await consentForm.count()) {
        if (action === 'deny') {
          taken = 'deny';
          await Promise.all([page.waitForNavigation({ waitUntil: 'load' }).catch(() => {}), cancel.first().click()]);
        } else {
          taken = 'consent';
          await Promise.all([page.waitForNavigation({ waitUntil: 'load' }).catch(() => {}),
            consentForm.locator('button[type="submit"]').click()]);
        }
      } else {
        record.steps.push({ step: 'unknown-page', url, text: await pageText(page) });
        break;
      }
      record.steps.push({ step: taken, url });
    }

    if (record.redirect_url !== undefined && redirect === 'twice') {
      try {
        const again = await context.request.get(record.redirect_url, { timeout: 5000, maxRedirects: 0 });
        record.second_request = { status: again.status(), text: (await again.text()).slice(0, 2000) };
      } catch (error) {
        record.second_request = { error: String(error.message ?? error).split('\n')[0] };
      }
    }
    record.final_url = page.url();
    record.page_text = await pageText(page);
  } catch (error) {
    record.error = String(error.stack ?? error);
  } finally {
    if (context) await context.close().catch(() => {});
    rmSync(profile, { recursive: true, force: true });
  }
  if (pidPath) rmSync(pidPath, { force: true });
  const target = plan.record_path;
  if (target) {
    writeFileSync(`${target}.part`, `${JSON.stringify(record, null, 2)}\n`);
    renameSync(`${target}.part`, target);
  } else {
    process.stdout.write(`${JSON.stringify(record, null, 2)}\n`);
  }
  process.exitCode = record.error || record.redirect_url === undefined ? 1 : 0;
}

main().catch((error) => {
  process.stderr.write(`${error.stack ?? error}\n`);
  process.exitCode = 2;
});
