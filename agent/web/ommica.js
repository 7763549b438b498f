// ommica.js: the Ommica script methods for a web page, answered by the local ommica-agent.
//
//   const ommica = new Ommica();            // or new Ommica({ agent: 'http://127.0.0.1:18473' })
//   ommica.URLExtension = 'jsp';            // applied before the next call
//   const media = await ommica.getMediaList(1);
//
// Every method has the plug-in's name and arguments and returns a promise of its result. Calls run
// one after another in the order they were made, on one session of this page with the agent.
(function (global) {
  'use strict';

  var METHODS = [
    'OMKPCDownload', 'setAuthenticateCodeAndMediaID', 'OMKPCUpload', 'getCertificateList',
    'setAuthenticateCodeAndCertificate', 'verifyPassword', 'getMediaList', 'checkPassword',
    'getLastErrorCode', 'getLastErrorMessage', 'getDetailErrorCode', 'PD_MakeRandomKeypadID',
    'PD_MakeIndex', 'saveCertificate', 'checkPasswordWithOption', 'setErrorLogLevel', 'GetVersion'
  ];
  var DEFAULT_AGENT = 'http://127.0.0.1:18473';

  // The agent this script was served by, when it was.
  var scriptAgent = (function () {
    try {
      var src = global.document && global.document.currentScript && global.document.currentScript.src;
      return src ? new URL(src).origin : null;
    } catch (e) {
      return null;
    }
  })();

  function OmmicaError(message, status) {
    var error = new Error(message);
    error.name = 'OmmicaError';
    error.status = status;
    return error;
  }

  function post(url, token, body) {
    var headers = { 'Content-Type': 'application/json' };
    if (token) headers['X-Ommica-Token'] = token;
    return global.fetch(url, { method: 'POST', headers: headers, body: JSON.stringify(body || {}) })
      .catch(function () {
        // A browser tells a refused origin and an agent that is not running apart to no script.
        throw OmmicaError('ommica-agent at ' + url + ' did not answer this page: it is not running, ' +
                          'or this page\'s origin is not on its allow-list', 0);
      })
      .then(function (response) {
        return response.text().then(function (text) {
          var data = null;
          try { data = JSON.parse(text); } catch (e) { data = null; }
          if (!response.ok) {
            var why = data && data.error ? data.error : text.trim() || ('HTTP ' + response.status);
            throw OmmicaError('ommica-agent refused the call: ' + why, response.status);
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

    function session() {
      if (token) return Promise.resolve(token);
      return post(agent + '/session').then(function (data) {
        token = data.token;
        return token;
      });
    }

    // Runs calls in order; a failed call does not stop the ones after it.
    function enqueue(method, args) {
      var run = queue.then(function () {
        return session().then(function (t) {
          return post(agent + '/call', t, { method: method, args: args });
        });
      }).then(function (data) { return data.result; });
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

    // Ends this page's session; the agent destroys its host objects.
    this.close = function () {
      var run = queue.then(function () {
        if (!token) return null;
        var t = token;
        token = null;
        return post(agent + '/session/close', t);
      });
      queue = run.catch(function () {});
      return run;
    };
  }

  Ommica.methods = METHODS.slice();
  global.Ommica = Ommica;
})(typeof window !== 'undefined' ? window : this);
