// The certificate manager page: media, the certificates of a medium, password check, upload with
// a code, download of a code. Everything goes through ommica.js to this agent.
(function () {
  'use strict';

  var $ = function (id) { return document.getElementById(id); };

  // The header says whether the agent answers, as the last call found it.
  function connected() {
    var status = $('agent-status');
    status.textContent = 'Connected to ommica-agent at ' + window.location.host + '.';
    status.className = 'status good';
    status.dataset.state = 'connected';
    // What the lost connection left in the panels is no longer true.
    Array.prototype.forEach.call(document.querySelectorAll('.message[data-unreachable]'), function (el) {
      el.textContent = '';
      el.className = 'message';
      delete el.dataset.unreachable;
    });
  }
  function unreachable(error) {
    if (!error || !error.reason || error.reason === 'call') return;
    var status = $('agent-status');
    status.textContent = 'Not connected: ' + error.message;
    status.className = 'status bad';
    status.dataset.state = 'unreachable';
  }
  function tracked(agent) {
    var methods = {};
    Ommica.methods.forEach(function (name) {
      methods[name] = function () {
        return agent[name].apply(agent, arguments).then(function (result) {
          connected();
          return result;
        }, function (error) {
          unreachable(error);
          throw error;
        });
      };
    });
    return methods;
  }
  // Two sessions: a transfer waiting on a slow relay holds up its own session's calls only, so the
  // lists and the password check keep answering meanwhile.
  var ommica = tracked(new Ommica());
  var transfer = tracked(new Ommica());
  var CODE_LIFETIME_MS = 10 * 60 * 1000;
  var codeExpiry = null;
  var LOCAL_DISK = 1;
  var selected = null;  // { media, issuer, serial }

  // Passwords reach the core in the secure-input form; type 0 carries the typed text itself.
  function secureText(password) { return '0$' + password; }

  function show(id, text, kind) {
    var el = $(id);
    el.textContent = text;
    el.className = 'message' + (kind ? ' ' + kind : '');
    delete el.dataset.unreachable;
  }

  function among(list) { return function (code) { return list.indexOf(code) >= 0; }; }
  function between(low, high) { return function (code) { return code >= low && code <= high; }; }

  // What a person can do something about, in words; the code stays beside them for support.
  var WORDS = [
    [between(1, 449900), 'The password is wrong.'],
    [among([450006]), 'The two passwords for the copy differ.'],
    [among([450007]), 'The password for the copy does not meet the rules: at least 10 characters, with a ' +
                      'letter, a digit and a special character such as ! or #.'],
    [among([450103, 450108, 450202, 450209]), 'The relay could not be reached, or did not answer in time. ' +
                                              'Check its address and try again.'],
    [among([470008]), 'No certificate waits under this code: it is mistyped, was used already, or has expired ' +
                      '(a code works once, within 10 minutes).'],
    [among([470007]), 'This code is already in use at the relay. Upload again for a new code.'],
    [among([470009]), 'Too many wrong codes were tried. Wait a while, then try again.'],
    [among([470010]), 'The relay cannot keep certificates just now. Try again later.'],
    [among([450502, 450702]), 'The certificate is no longer on this medium. Refresh the list.'],
    [function (code) { return code === 450504 || between(450815, 450822)(code) || between(450902, 450909)(code) ||
                              between(451001, 451002)(code); },
     'The certificate could not be saved on this medium: it is not writable, is full, or was removed.']
  ];

  // The words for a failed call, or the core's own text (from the session that failed) for a code a
  // person rarely meets.
  function failureText(code, session) {
    for (var i = 0; i < WORDS.length; ++i) {
      if (WORDS[i][0](code)) return Promise.resolve(WORDS[i][1] + ' (code ' + code + ')');
    }
    return (session || ommica).getLastErrorMessage().then(function (message) {
      return 'The operation failed' + (message ? ': ' + message : '') + ' (code ' + code + ')';
    });
  }

  function entries(list) {
    return list.split('\t\n').filter(function (e) { return e.length > 0; });
  }

  // Seven fields joined by "$"; a "$" inside the subject is kept in the subject.
  function parseCertificate(entry) {
    var f = entry.split('$');
    if (f.length < 7) return null;
    var n = f.length;
    return {
      status: f[0], policy: f[1], subject: f.slice(2, n - 4).join('$'), issuerName: f[n - 4],
      validTo: f[n - 3], issuer: f[n - 2], serial: f[n - 1]
    };
  }

  var COLUMNS = ['Subject', 'Issuer', 'Policy', 'Valid until', 'Serial'];
  var STATUS = { '0': ['valid', 'Valid'], '1': ['expiring', 'Expires soon'], '2': ['expired', 'Expired'] };

  // Media by kind and drive letter: the local disk of this computer, then each other drive.
  function fillMedia(roots, codes) {
    var media = [{ code: LOCAL_DISK, label: 'Local disk' }];
    var r = entries(roots);
    entries(codes).forEach(function (code, i) {
      var letter = (r[i] || '').replace(/\\$/, '');
      media.push({ code: Number(code), label: letter ? 'Drive ' + letter : 'Other drive' });
    });
    ['medium', 'download-medium'].forEach(function (id) {
      var select = $(id);
      var before = select.value;
      select.textContent = '';
      media.forEach(function (m) {
        var option = document.createElement('option');
        option.value = String(m.code);
        option.textContent = m.label;
        select.appendChild(option);
      });
      if (before && media.some(function (m) { return String(m.code) === before; })) select.value = before;
    });
  }

  function loadMedia() {
    return Promise.all([ommica.getMediaList(0), ommica.getMediaList(1)]).then(function (r) {
      fillMedia(r[0], r[1]);
    });
  }

  function selectRow(row, certificate, media) {
    Array.prototype.forEach.call(document.querySelectorAll('#certificates tbody tr'), function (tr) {
      tr.classList.remove('selected');
    });
    row.classList.add('selected');
    row.querySelector('input').checked = true;
    selected = { media: media, issuer: certificate.issuer, serial: certificate.serial };
  }

  function loadCertificates() {
    var media = Number($('medium').value || LOCAL_DISK);
    return ommica.getCertificateList(media).then(function (list) {
      var body = document.querySelector('#certificates tbody');
      body.textContent = '';
      selected = null;
      var certificates = entries(list).map(parseCertificate).filter(Boolean);
      certificates.forEach(function (c, i) {
        var tr = document.createElement('tr');
        var pick = document.createElement('td');
        var radio = document.createElement('input');
        radio.type = 'radio';
        radio.name = 'certificate';
        radio.setAttribute('aria-label', c.subject);
        pick.appendChild(radio);
        tr.appendChild(pick);
        var status = STATUS[c.status] || ['expired', 'Unknown'];
        var badge = document.createElement('span');
        badge.className = 'badge ' + status[0];
        badge.textContent = status[1];
        var statusCell = document.createElement('td');
        statusCell.dataset.label = 'Status';
        statusCell.appendChild(badge);
        tr.appendChild(statusCell);
        [c.subject, c.issuerName, c.policy, c.validTo, c.serial].forEach(function (text, column) {
          var td = document.createElement('td');
          td.dataset.label = COLUMNS[column];
          td.textContent = text || '—';
          if (column === 4) td.className = 'serial';
          tr.appendChild(td);
        });
        tr.addEventListener('click', function () { selectRow(tr, c, media); });
        body.appendChild(tr);
        if (i === 0) selectRow(tr, c, media);
      });
      $('no-certificates').hidden = certificates.length > 0;
    });
  }

  function requireCertificate(messageId) {
    if (selected) return true;
    show(messageId, 'Choose a certificate in the table first.', 'bad');
    return false;
  }

  // A lookup by issuer and serial searches the most recent listing, so the medium is listed again.
  function relist(media) { return ommica.getCertificateList(media); }

  // Twelve decimal digits, each drawn without bias.
  function newCode() {
    var digits = '';
    var bytes = new Uint8Array(1);
    while (digits.length < 12) {
      window.crypto.getRandomValues(bytes);
      if (bytes[0] < 250) digits += String(bytes[0] % 10);
    }
    return digits;
  }

  function rememberRelay(value) {
    try { window.localStorage.setItem('ommica.relay', value); } catch (e) { /* private mode */ }
    Array.prototype.forEach.call(document.querySelectorAll('.relay'), function (input) {
      if (!input.value) input.value = value;
    });
  }

  function busy(form, on) {
    Array.prototype.forEach.call(form.querySelectorAll('button'), function (b) { b.disabled = on; });
  }

  function onError(id) {
    return function (error) {
      show(id, error.message || String(error), 'bad');
      if (error && error.reason && error.reason !== 'call') $(id).dataset.unreachable = 'true';
    };
  }

  $('password-form').addEventListener('submit', function (event) {
    event.preventDefault();
    if (!requireCertificate('password-message')) return;
    var password = $('password');
    var c = selected;
    busy(this, true);
    var form = this;
    relist(c.media)
      .then(function () { return ommica.verifyPassword(c.media, c.issuer, c.serial, secureText(password.value)); })
      .then(function (result) {
        password.value = '';
        if (result === 0) return show('password-message', 'The password is correct.', 'good');
        return failureText(result).then(function (text) { show('password-message', text, 'bad'); });
      })
      .catch(onError('password-message'))
      .then(function () { busy(form, false); });
  });

  function hideCode() {
    clearTimeout(codeExpiry);
    $('upload-code-box').hidden = true;
    $('upload-code').textContent = '';
    delete $('upload-code').dataset.code;
  }

  // The code is shown until it can no longer work.
  function showCode(code) {
    $('upload-code').textContent = code.replace(/(\d{4})(?=\d)/g, '$1 ');
    $('upload-code').dataset.code = code;
    $('upload-code-box').hidden = false;
    clearTimeout(codeExpiry);
    codeExpiry = setTimeout(function () {
      hideCode();
      show('upload-message', 'The code has expired. Upload again for a new one.');
    }, CODE_LIFETIME_MS);
  }

  $('upload-form').addEventListener('submit', function (event) {
    event.preventDefault();
    if (!requireCertificate('upload-message')) return;
    var c = selected;
    var relay = $('upload-relay').value.trim();
    var oldPassword = $('upload-password');
    var newPassword = $('upload-new-password');
    var again = $('upload-new-password-again');
    var code = newCode();
    var form = this;
    function clearPasswords() { oldPassword.value = newPassword.value = again.value = ''; }
    busy(form, true);
    hideCode();
    show('upload-message', 'Uploading…');
    rememberRelay(relay);
    // The copy's password is typed twice and must meet the rules before anything leaves.
    transfer.checkPassword(secureText(newPassword.value), secureText(again.value), 1)
      .then(function (result) {
        if (result !== 0) return result;
        return transfer.OMKPCUpload(relay).then(function (result) {
          if (result !== 0) return result;
          return transfer.getCertificateList(c.media).then(function () {
            return transfer.setAuthenticateCodeAndCertificate(code, c.media, c.issuer, c.serial,
              secureText(oldPassword.value), secureText(newPassword.value));
          });
        });
      })
      .then(function (result) {
        if (result === 0) {
          clearPasswords();
          show('upload-message', 'Uploaded. The copy is protected with the password for the copy.', 'good');
          showCode(code);
          return null;
        }
        // A wrong certificate password is typed again; the copy's passwords stay unless they failed.
        oldPassword.value = '';
        if (result === 450006 || result === 450007) newPassword.value = again.value = '';
        return failureText(result, transfer).then(function (text) { show('upload-message', text, 'bad'); });
      })
      .catch(function (error) {
        clearPasswords();
        onError('upload-message')(error);
      })
      .then(function () { busy(form, false); });
  });

  $('download-form').addEventListener('submit', function (event) {
    event.preventDefault();
    var relay = $('download-relay').value.trim();
    var code = $('download-code').value.replace(/\s+/g, '');
    var media = Number($('download-medium').value || LOCAL_DISK);
    var form = this;
    busy(form, true);
    show('download-message', 'Downloading…');
    rememberRelay(relay);
    transfer.OMKPCDownload(relay)
      .then(function (result) {
        return result !== 0 ? result : transfer.setAuthenticateCodeAndMediaID(code, media);
      })
      .then(function (result) {
        if (result === 0) {
          show('download-message', 'The certificate was saved.', 'good');
          $('download-code').value = '';
          if (String(media) === $('medium').value) return loadCertificates();
          return null;
        }
        // A code the relay no longer holds cannot work again.
        if (result === 470008) $('download-code').value = '';
        return failureText(result, transfer).then(function (text) { show('download-message', text, 'bad'); });
      })
      .catch(onError('download-message'))
      .then(function () { busy(form, false); });
  });

  $('medium').addEventListener('change', function () { loadCertificates().catch(onError('password-message')); });
  $('refresh').addEventListener('click', function () {
    loadMedia().then(loadCertificates).catch(onError('password-message'));
  });

  try {
    var relay = window.localStorage.getItem('ommica.relay');
    if (relay) rememberRelay(relay);
  } catch (e) { /* private mode */ }

  loadMedia()
    .then(loadCertificates)
    .then(function () { document.body.dataset.ready = 'true'; })
    .catch(function (error) {
      unreachable(error);
      if (!error.reason || error.reason === 'call') {
        $('agent-status').textContent = error.message || String(error);
        $('agent-status').className = 'status bad';
      }
      document.body.dataset.ready = 'error';
    });
})();
