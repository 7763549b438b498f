// ommica.js: the Ommica script methods for a web page, answered by the local ommica-agent.
//
//   const ommica = new Ommica();            // or new Ommica({ agent: 'http://127.0.0.1:18473' })
//   ommica.URLExtension = 'jsp';            // applied before the next call
//   const media = await ommica.getMediaList(1);
//
// Every method has the plug-in's name and arguments and returns a promise of its result. Calls run
// one after another in the order they were made, on one session of this page with the agent. When
// the agent no longer knows the session (it was restarted), a new one is opened once, the page's
// settings (URLExtension, relay addresses, the last listing) are made again, and the call is retried.
// A failure is an OmmicaError whose `reason` tells what to do about it:
//   'permission'  the browser has not allowed this site to reach the agent (local network access)
//   'not-running' nothing answers at the agent's address
//   'refused'     the agent answered but refused this page (origin not on its allow-list)
//   'call'        the agent refused the call itself (malformed, unknown method)
(function (global) {
  'use strict';

  // The method table's methods. The build writes this list from the table into the ommica.js the
  // agent serves; sites host copies of this file, so its list is kept the same (a test compares).
  var METHODS = [
    'OMKPCDownload', 'setAuthenticateCodeAndMediaID', 'OMKPCUpload', 'getCertificateList',
    'setAuthenticateCodeAndCertificate', 'verifyPassword', 'getMediaList', 'checkPassword',
    'getLastErrorCode', 'getLastErrorMessage', 'getDetailErrorCode', 'PD_MakeRandomKeypadID',
    'PD_MakeIndex', 'saveCertificate', 'checkPasswordWithOption', 'setErrorLogLevel', 'GetVersion'
  ];
  // Calls whose effect stays in the session; a new session gets the last of each again.
  var SETTINGS = ['URLExtension', 'OMKPCDownload', 'OMKPCUpload', 'getCertificateList'];
  var DEFAULT_AGENT = 'http://127.0.0.1:18473';
  // The browser's permission for pages to reach loopback addresses, by the names Chromium has used.
  var PERMISSIONS = ['loopback-network', 'local-network-access', 'local-network'];

  // The agent this script was served by, when it was (a copy hosted by the site is not).
  var scriptAgent = (function () {
    try {
      var src = global.document && global.document.currentScript && global.document.currentScript.src;
      var url = src ? new URL(src) : null;
      return url && (url.hostname === '127.0.0.1' || url.hostname === 'localhost') ? url.origin : null;
    } catch (e) {
      return null;
    }
  })();

  function OmmicaError(message, status, reason) {
    var error = new Error(message);
    error.name = 'OmmicaError';
    error.status = status;
    error.reason = reason;
    return error;
  }

  // The first of the permission's names this browser knows, with its state; null when none, and
  // for the agent's own page, which needs no permission to reach its own origin.
  function permissionState(agent) {
    var permissions = global.navigator && global.navigator.permissions;
    if (!permissions || !permissions.query) return Promise.resolve(null);
    if (global.location && global.location.origin === agent) return Promise.resolve(null);
    return PERMISSIONS.reduce(function (found, name) {
      return found.then(function (state) {
        if (state) return state;
        return permissions.query({ name: name }).then(function (s) { return s.state; }, function () { return null; });
      });
    }, Promise.resolve(null));
  }

  // A fetch that failed tells a script nothing of why. Whether anything answers at the address at
  // all (an opaque answer is enough) and the browser's permission tell the cases apart.
  function whyUnreachable(agent) {
    return permissionState(agent).then(function (state) {
      return global.fetch(agent + '/ommica.js', { mode: 'no-cors', cache: 'no-store' }).then(function () {
        return OmmicaError('ommica-agent at ' + agent + ' refused this page: its origin is not on the agent\'s ' +
                           'allow-list (or the agent there belongs to another user of this computer)', 0, 'refused');
      }, function () {
        if (state === 'denied') {
          return OmmicaError('the browser has not allowed this site to reach ommica-agent on this computer ' +
                             '(the site\'s permission for apps and services on this device)', 0, 'permission');
        }
        if (state === 'prompt') {
          return OmmicaError('ommica-agent did not answer at ' + agent + ': it is not running, or this site still ' +
                             'waits for the browser\'s permission to reach apps and services on this device', 0,
                             'not-running');
        }
        return OmmicaError('ommica-agent is not running at ' + agent, 0, 'not-running');
      });
    });
  }

  // Resolves with the answer's JSON, or { noSession: true } when the agent does not know the token.
  function post(agent, path, token, body, keepalive) {
    var headers = { 'Content-Type': 'application/json' };
    if (token) headers['X-Ommica-Token'] = token;
    var init = { method: 'POST', headers: headers, body: JSON.stringify(body || {}) };
    if (keepalive) init.keepalive = true;
    return global.fetch(agent + path, init)
      .catch(function () { return whyUnreachable(agent).then(function (error) { throw error; }); })
      .then(function (response) {
        return response.text().then(function (text) {
          var data = null;
          try { data = JSON.parse(text); } catch (e) { data = null; }
          if (response.status === 403 && data && data.session === false) return { noSession: true };
          if (!response.ok) {
            var why = data && data.error ? data.error : text.trim() || ('HTTP ' + response.status);
            throw OmmicaError('ommica-agent refused the call: ' + why, response.status, 'call');
          }
          return data;
        });
      });
  }

  function Ommica(options) {
    if (!(this instanceof Ommica)) return new Ommica(options);
    var agent = (options && options.agent) || scriptAgent || DEFAULT_AGENT;
    agent = agent.replace(/\/+$/, '');
    var token = null;
    var queue = Promise.resolve();
    var settings = {};  // name -> arguments of its last call

    function openSession() {
      return post(agent, '/session').then(function (data) {
        if (!data || !data.token) throw OmmicaError('ommica-agent opened no session', 0, 'call');
        token = data.token;
        return token;
      });
    }

    function session() { return token ? Promise.resolve(token) : openSession(); }

    // A fresh session gets the page's settings again, in the order a page makes them.
    function restore(t) {
      return SETTINGS.reduce(function (done, name) {
        if (!settings[name]) return done;
        return done.then(function () { return post(agent, '/call', t, { method: name, args: settings[name] }); });
      }, Promise.resolve());
    }

    function send(method, args, retried) {
      return session().then(function (t) {
        return post(agent, '/call', t, { method: method, args: args }).then(function (data) {
          if (!data.noSession) return data;
          token = null;
          if (retried) throw OmmicaError('ommica-agent keeps no session for this page', 403, 'call');
          return openSession().then(restore).then(function () { return send(method, args, true); });
        });
      });
    }

    // Runs calls in order; a failed call does not stop the ones after it.
    function enqueue(method, args) {
      var run = queue.then(function () {
        return send(method, args, false);
      }).then(function (data) {
        if (SETTINGS.indexOf(method) >= 0) settings[method] = args;
        return data.result;
      });
      queue = run.catch(function () {});
      return run;
    }

    var self = this;
    METHODS.forEach(function (name) {
      self[name] = function () { return enqueue(name, Array.prototype.slice.call(arguments)); };
    });

    // Write-only, as on the plug-in: texts and numbers are taken, anything else throws.
    Object.defineProperty(this, 'URLExtension', {
      enumerable: true,
      get: function () { throw new TypeError('URLExtension cannot be read'); },
      set: function (value) {
        if (typeof value !== 'string' && typeof value !== 'number') {
          throw new TypeError('URLExtension takes a text or a number');
        }
        enqueue('URLExtension', [value]);
      }
    });

    // Ends this page's session; the agent destroys its host objects. The next call opens a new one.
    this.close = function () {
      var run = queue.then(function () {
        if (!token) return null;
        var t = token;
        token = null;
        return post(agent, '/session/close', t);
      });
      queue = run.catch(function () {});
      return run;
    };

    // A page that goes away ends its session at once (the request outlives the page); one that
    // comes back from the browser's cache opens a new session with its next call.
    if (global.addEventListener) {
      global.addEventListener('pagehide', function () {
        if (!token) return;
        var t = token;
        token = null;
        post(agent, '/session/close', t, null, true).catch(function () {});
      });
    }
  }

  Ommica.methods = METHODS.slice();
  global.Ommica = Ommica;
})(typeof window !== 'undefined' ? window : this);
